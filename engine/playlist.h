#pragma once
// The playlist a run writes of its outputs: extended M3U in UTF-8, one
// "#EXTINF:<seconds>,<artist> - <title>" line and one path (relative to the
// playlist) per output, in list order.

#include <filesystem>
#include <string>
#include <vector>

struct PlaylistItem {
  std::filesystem::path output;  // absolute
  double seconds = 0;            // 0 or less: unknown
  std::string artist;            // may be empty
  std::string title;             // empty: the output's name without its extension
};

// The file's text, UTF-8 throughout. Items whose path holds a line break or
// is not UTF-8 cannot be written in it and are left out; `leftOut` counts
// them. Text of a title that is not UTF-8 is repaired (U+FFFD).
std::string PlaylistText(const std::vector<PlaylistItem>& items, const std::filesystem::path& playlistFolder,
                         size_t& leftOut);

// Writes the playlist complete under a name of its own beside `playlist`
// and renames it when done (replacing an older one), so a reader never
// meets half a list. False with `reason` otherwise; nothing is left behind.
bool WritePlaylist(const std::filesystem::path& playlist, const std::vector<PlaylistItem>& items,
                   std::string& reason);

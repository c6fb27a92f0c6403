#include "engine/playlist.h"

#include <cmath>
#include <fstream>

#include "engine/output_path.h"
#include "engine/unfinished_file.h"
#include "tags/tag_limits.h"

namespace fs = std::filesystem;

namespace {

// A tag's line break or tab would end the #EXTINF line early.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

std::string ExtInf(const PlaylistItem& item) {
  const long seconds = item.seconds > 0 ? std::lround(item.seconds) : -1;
  std::string title = item.title.empty() ? item.output.stem().string() : item.title;
  std::string shown = item.artist.empty() ? title : item.artist + " - " + title;
  bool repaired = false;
  return "#EXTINF:" + std::to_string(seconds) + "," + OneLine(RepairUtf8(shown, repaired));
}

// The file is UTF-8 throughout: a name that is not cannot be written in it
// (readers would take it for another name).
bool WritableName(const std::string& name) {
  bool repaired = false;
  RepairUtf8(name, repaired);
  return !repaired && name.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

std::string PlaylistText(const std::vector<PlaylistItem>& items, const fs::path& playlistFolder,
                         size_t& leftOut) {
  leftOut = 0;
  const fs::path folder = playlistFolder.lexically_normal();
  std::string text = "#EXTM3U\n";
  for (const PlaylistItem& item : items) {
    fs::path relative = item.output.lexically_normal().lexically_relative(folder);
    if (relative.empty()) relative = item.output;
    if (!WritableName(relative.native())) {
      ++leftOut;
      continue;
    }
    text += ExtInf(item) + "\n" + relative.string() + "\n";
  }
  return text;
}

bool WritePlaylist(const fs::path& playlist, const std::vector<PlaylistItem>& items, std::string& reason) {
  if (!MakeOutputFolder(playlist.parent_path(), reason)) return false;
  size_t leftOut = 0;
  const std::string text = PlaylistText(items, playlist.parent_path(), leftOut);
  std::optional<UnfinishedFile> unfinished = UnfinishedFile::Create(playlist, reason);
  if (!unfinished) return false;
  {
    std::ofstream out(unfinished->path(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      reason = "cannot write " + playlist.string();
      return false;
    }
  }
  if (!unfinished->Commit(true, reason)) return false;
  if (leftOut > 0) reason = std::to_string(leftOut) + " output(s) left out: their names hold a line break or are not UTF-8";
  return true;
}

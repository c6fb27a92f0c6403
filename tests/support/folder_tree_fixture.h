#pragma once
// A music folder as users have them: albums in nested folders with spaces in
// their names, two albums sharing a track name, hidden files and folders, a
// cover picture and notes, a broken and an empty audio file, a symlink that
// loops back to the top and one that leads to a folder outside it. The audio
// files are real (WAV, and FLAC and MP3 from the real encoders).

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fixture {

struct FolderTree {
  std::filesystem::path root;  // ".../My Library"
  // What adding the root lists, in order, relative to root.
  std::vector<std::filesystem::path> listed;
  // Audio-named files that adding the root reports, relative to root, with
  // their reasons.
  std::vector<std::pair<std::filesystem::path, std::string>> refused;
};

// Builds the tree in `dir` (which must exist). Fails the calling test on error.
FolderTree MakeFolderTree(const std::filesystem::path& dir);

// `count` small files of mixed kinds (WAV, FLAC, MP3, Ogg, MIDI, and a text
// file among every ten) spread over nested folders in `root`; copies of a
// few encoded originals, so that a big tree is made quickly. The number of
// audio files made.
size_t MakeBigTree(const std::filesystem::path& root, size_t count);

// Every file below `folder` with its bytes, by its path relative to it: two
// runs' output trees compared whole.
std::map<std::string, std::vector<uint8_t>> TreeBytes(const std::filesystem::path& folder);

}  // namespace fixture

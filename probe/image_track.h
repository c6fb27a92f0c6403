#pragma once
// A row that is one track of a disc image: the stretch of the image it
// converts and the tags its CUE sheet gives it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct ImageTrack {
  int64_t startFrame = 0;  // first sample frame of the track in the image
  int64_t endFrame = 0;    // one past its last
  // Tag keys and values from the sheet, laid over the image's own tags.
  std::vector<std::pair<std::string, std::string>> tags;
  std::filesystem::path sheet;  // the .cue file; the image itself for an embedded sheet
};

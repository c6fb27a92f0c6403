#pragma once
// Tagged sources for the tag tests, written with TagLib's own classes (not the
// program's writer), small real pictures made by ffmpeg, and ffprobe / ffmpeg
// as the independent reader of the outputs.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tags/tag_record.h"

namespace fixture::tags {

// Runs a program found on PATH; its standard output, or nullopt when it could
// not start or exited with a failure.
std::optional<std::string> RunTool(const std::vector<std::string>& argv);

// A real image of `width` × `height` made by ffmpeg: "png" or "jpg". Noise
// when `noise`, so that the file is about as big as its pixels.
std::optional<std::vector<uint8_t>> MakeImage(const std::filesystem::path& folder, const std::string& format,
                                              int width, int height, bool noise = false);

// The tag set the tests copy: non-ASCII title, two artists, numbers with
// totals, ReplayGain and MusicBrainz keys, one key MP4 has no atom for, and
// a front and a back cover.
TagRecord FullTags(const std::vector<uint8_t>& frontPng, const std::vector<uint8_t>& backJpeg);

// Writes `tags` into the file with the TagLib class its extension names
// (mp3, flac, m4a, ogg, wav, wma): property map plus the format's own
// picture form. False when TagLib cannot open or save it.
bool WriteSourceTags(const std::filesystem::path& path, const TagRecord& tags);

// What ffprobe -show_format -show_streams sees: the format's and the audio
// stream's tags (keys in lower case; Ogg keeps them on the stream) and the
// attached pictures' bytes, extracted with ffmpeg -c copy.
struct Probed {
  std::map<std::string, std::string> tags;
  std::vector<std::vector<uint8_t>> pictures;
};
std::optional<Probed> Probe(const std::filesystem::path& file, const std::filesystem::path& scratch);

}  // namespace fixture::tags

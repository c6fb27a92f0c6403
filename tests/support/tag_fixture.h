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

// Tag structures written byte by byte, for what TagLib would not write:
// broken UTF-8, compressed frames, tags in unusual places.

// One ID3v2.4 frame: its id, the second flags byte (0x08 compressed, 0x01
// data length given) and its data as stored.
struct Id3Frame {
  std::string id;
  std::vector<uint8_t> body;
  uint8_t flags = 0;
};
// A UTF-8 text frame holding `text` as given (broken or not); several
// values joined by NULs.
Id3Frame Id3Text(const std::string& id, const std::string& text);
// A TXXX frame: description and value.
Id3Frame Id3UserText(const std::string& description, const std::string& value);
// An APIC frame of a front cover with these bytes.
Id3Frame Id3Picture(const std::vector<uint8_t>& image, const std::string& mime = "image/png");
// `frame` compressed with zlib; `zeros` zero bytes are added to its data
// before compressing (made a piece at a time, so gigabytes cost nothing).
Id3Frame Compressed(const Id3Frame& frame, uint64_t zeros = 0);
// A whole ID3v2.4 tag of `frames`.
std::vector<uint8_t> Id3v24Tag(const std::vector<Id3Frame>& frames);

// Puts `bytes` before / after a file's contents.
bool PrependBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
bool AppendBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// Adds a chunk at the end of a RIFF WAVE file and sets the RIFF size.
bool AddRiffChunk(const std::filesystem::path& path, const std::string& id, const std::vector<uint8_t>& data);
// A broadcast WAV's bext chunk data with these texts (EBU fixed fields).
std::vector<uint8_t> BextChunk(const std::string& description, const std::string& originator,
                               const std::string& date, const std::string& time);
// Replaces a FLAC file's Vorbis comment block with one of `fields`
// ("KEY=value", bytes as given).
bool SetFlacComment(const std::filesystem::path& path, const std::vector<std::string>& fields);
// A FLAC file's picture blocks are added raw: `count` pictures of `bytes`
// bytes each (not real images; a picture's bytes are copied untouched).
bool AddFlacPictures(const std::filesystem::path& path, size_t count, size_t bytes);

}  // namespace fixture::tags

#pragma once
// The record of one listed source file: what it is, how the worker decodes it
// and where its conversion stands.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "app/audio_format.h"
#include "probe/image_track.h"
#include "tags/tag_record.h"

// How the worker decodes a source (1 is not used).
enum class SourceDecoder : uint16_t {
  None = 0,
  Vorbis = 2,
  MediaLayer = 3,  // the media layer over FFmpeg (codecs/media_layer.h)
  Midi = 4,
  CdAudio = 5,
};

// Where a source stands in a run; it colours its row.
enum class EntryState : uint16_t {
  Pending = 0,
  Decoding = 1,
  Encoding = 2,
  Done = 3,
  Failed = 4,   // the row ended without its output; its watcher was told why
  Skipped = 5,  // an existing output was kept
};

// bitRateMode values.
inline constexpr uint16_t kBitRateModeNone = 0;
inline constexpr uint16_t kBitRateModeVariable = 1;
inline constexpr uint16_t kBitRateModeConstant = 2;

struct FileEntry {
  std::filesystem::path path;  // full path as added
  // The folder the user added when this file was found in it (the file lies
  // below it); empty for a file added on its own. Output naming can keep the
  // layout below it.
  std::filesystem::path addedFrom;
  std::string name;            // file name without folder and extension (UTF-8)
  uint64_t fileSize = 0;
  int32_t format = 0;          // an AudioFormat code
  std::string codecName;       // the badge of a codec outside the format table ("OPUS")
  uint32_t bitRate = 0;        // bits per second
  uint16_t bitRateMode = kBitRateModeNone;
  double duration = 0.0;       // seconds
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  uint16_t bitsPerSample = 0;
  double compression = 0.0;    // percent smaller than PCM
  double dataRate = 0.0;       // MiB of file per minute of audio
  int32_t cdStartSector = 0;   // first sector of a CD track
  uint32_t cdSectorCount = 0;  // the CD track's length: the sectors read
  std::string cdDevice;        // its drive; empty: the drive of the track file
  // A CD track's tags, from a disc lookup or CD-Text ("TITLE" -> values).
  std::map<std::string, std::vector<std::string>> cdTags;
  // Its disc's front cover from a lookup, shared by the disc's rows; null: none.
  std::shared_ptr<const TagPicture> cdFrontCover;
  // A listed CD track's place on its disc, for the disc's sheet: its number
  // (0: the hidden track before track 1), INDEX 01 and INDEX 00 (where its
  // pregap starts; INDEX 01 when it has none). Unset for a track file's row.
  struct CdPlace {
    uint8_t track = 0;
    int32_t index01 = 0;
    int32_t index00 = 0;
    bool preEmphasis = false;
    std::string isrc;     // empty: none
    std::string catalog;  // the disc's; empty: none
    std::string title;    // for a disc image's sheet
    std::string performer;
  };
  std::optional<CdPlace> cdPlace;
  // A whole-disc image's row: every track it holds, for its sheet; empty
  // for any other row.
  std::vector<CdPlace> cdImageTracks;
  SourceDecoder decoder = SourceDecoder::None;
  // Set when the row is one track of a disc image (`path`); null otherwise.
  std::shared_ptr<const ImageTrack> imageTrack;
  // Written by the worker while the dialog paints the row.
  std::atomic<EntryState> state{EntryState::Pending};

  FileEntry() = default;
  FileEntry(const FileEntry&) = delete;
  FileEntry& operator=(const FileEntry&) = delete;

  AudioFormat Format() const { return AudioFormatFromCode(format); }
  // The badge's text: the format's short name, else the codec's.
  std::string BadgeName() const {
    const std::string_view name = FormatInfo(Format()).shortName;
    return name.empty() ? codecName : std::string(name);
  }
};

#pragma once
// First stage for every source the media layer reads: decode it whole into
// the intermediate WAV file (codecs/wav_writer.h).
//
// The length that counts is the stream's own: the decoder's last sample,
// not the probed duration. The source's most exact length in sample frames
// (FLAC's total samples, the WAV data size, the mp4 track length, the Ogg
// granule; the probed duration rounded up where it has none) only guards
// against a stream that decodes without end. A DSD source is written at
// 88.2 kHz, 24-bit (codecs/dsd_pcm.h).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codecs/dsd_pcm.h"
#include "codecs/media_layer.h"
#include "codecs/wav_writer.h"

struct FileEntry;
struct ImagePiece;
struct StageJob;

// A float source that holds nothing else fails so; one with some gets the note.
inline constexpr const char* kAllNotNumbersText = "no audio: every sample is not a number";
// "3 samples were not numbers"; empty for none.
std::string NotNumbersNote(uint64_t count);

class DecodeStage {
 public:
  // Writes job.intermediatePath from job.entry. `riffLimit`: where the
  // intermediate file turns RF64 (see WavWriter).
  explicit DecodeStage(const StageJob& job, uint64_t riffLimit = kRiffSizeLimit);

  // True when every step succeeded; a cancel or the end of the stream ends
  // the data early and still succeeds, `reason` then the row's note (float
  // values that were NaN or infinite, made silence or full scale), empty
  // without one. `reason` says why not otherwise.
  bool DecodeToWav(std::string& reason);

  // Frames the decode may deliver for a source of `expectedFrames` at
  // `sampleRate`: the expected length and as much again, and at least a
  // minute more, so only a runaway stream is cut.
  static uint64_t FrameGuard(uint64_t expectedFrames, uint32_t sampleRate);

 private:
  bool Decode();
  bool Fail(std::string text);
  bool SelectPcmType(media::SourceReader& reader, media::MediaType& pcmType);
  // `piece`: the file read when it is not the row's own.
  bool PumpPcmSamples(media::SourceReader& reader, uint64_t expectedFrames, uint32_t blockAlign,
                      uint32_t sampleRate, const std::filesystem::path& piece = {});
  bool DecodePiece(const ImagePiece& piece, const media::MediaType& trackType);
  // Writes decoded PCM, through the DSD rate conversion for a DSD source.
  bool WritePcm(const uint8_t* data, size_t bytes, uint32_t blockAlign);

  const StageJob& job_;
  const FileEntry& entry_;
  WavWriter writer_;
  std::optional<PcmRateReducer> dsdRate_;  // set for a DSD source
  std::vector<uint8_t> reduced_;
  std::string error_;
  std::string note_;
};

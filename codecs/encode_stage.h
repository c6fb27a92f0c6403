#pragma once
// Second stage for the AAC, ALAC, FLAC, MP3 and OPUS targets: the intermediate WAV
// file through the media layer's encoders into the output file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "codecs/lossless_verify.h"
#include "codecs/media_layer.h"

struct FileEntry;
struct StageJob;
class WavFollower;

class EncodeStage {
 public:
  explicit EncodeStage(const StageJob& job);
  ~EncodeStage();
  EncodeStage(const EncodeStage&) = delete;
  EncodeStage& operator=(const EncodeStage&) = delete;

  // Writes `outputPath` from the job's intermediate WAV file, to the job's
  // target and settings. True when
  // the file was written and finalised (a cancel finalises a shorter file and
  // still counts); false when any step failed, with `reason` saying which.
  bool Transcode(const std::filesystem::path& outputPath, std::string& reason);

  // ALAC and FLAC: the requested rate, channels and width themselves, when
  // the encoder takes them. AAC, MP3 and Opus: the catalogue type that
  // matches the request (MP3 and Opus have no width); for Opus, else the one
  // of that rate and channel count nearest in bit rate. False when nothing
  // matches or the encoder is missing: no other type ever stands in.
  // A zero `bytesPerSecond` takes any bit rate (MP3 VBR, where the writer
  // ignores it); `nearestBitRate` lets AAC and MP3 fall back as Opus does.
  static bool SelectOutputType(uint32_t sampleRate, uint32_t bitsPerSample, uint32_t bytesPerSecond,
                               uint32_t channels, media::Subtype subtype, media::MediaType& chosen,
                               bool nearestBitRate = false);

 private:
  bool OpenInput(media::MediaType& inputType, std::string& reason);
  bool FollowInput(media::MediaType& inputType, std::string& reason);
  bool ReadNext(uint32_t& flags, int64_t& timestamp, std::optional<media::Sample>& sample,
                std::string& reason);
  bool PumpSamples(std::string& reason);

  const StageJob& job_;
  const FileEntry& entry_;
  uint32_t streamIndex_ = 0;
  std::unique_ptr<media::SourceReader> reader_;
  std::unique_ptr<WavFollower> follower_;  // reads the intermediate file as it is written
  std::unique_ptr<media::SinkWriter> writer_;
  bool verifying_ = false;  // FLAC with Verify: the PCM that went in is hashed
  PcmDigest sourceDigest_;
};

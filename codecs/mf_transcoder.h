#pragma once
// Second stage for the AAC, ALAC, FLAC, MP3 and OPUS targets: the intermediate WAV
// file through the media layer's encoders into the output file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "codecs/media_layer.h"

struct ConverterContext;
struct FileEntry;

class MfTranscoder {
 public:
  MfTranscoder(ConverterContext& context, const FileEntry& entry);

  // Writes `outputPath` from the context's intermediate WAV file. True when
  // the file was written and finalised (a cancel finalises a shorter file and
  // still counts); false when any step failed, with `reason` saying which.
  bool Transcode(const std::filesystem::path& outputPath, std::string& reason);

  // The first catalogue type that matches the request for the subtype (see
  // the .cpp for which fields count per encoder), else the catalogue's last;
  // for Opus, else the type of that rate and channel count nearest in bit rate.
  // False when the encoder is missing or offers nothing.
  static bool SelectOutputType(uint32_t sampleRate, uint32_t bitsPerSample, uint32_t bytesPerSecond,
                               uint32_t channels, media::Subtype subtype, media::MediaType& chosen);

 private:
  bool PumpSamples(std::string& reason);

  ConverterContext& context_;
  const FileEntry& entry_;
  uint32_t streamIndex_ = 0;
  std::unique_ptr<media::SourceReader> reader_;
  std::unique_ptr<media::SinkWriter> writer_;
};

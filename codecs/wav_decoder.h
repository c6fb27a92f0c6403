#pragma once
// First stage for every source the media layer reads: decode it into the
// intermediate WAV file, never beyond its probed duration.
//
// The file is RIFF/WAVE with exactly three chunks: "RIFF" size, "fmt " with
// the PCM type's format block (N bytes), "data". Its header is N + 28 bytes;
// both sizes are patched once the data are written.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "codecs/media_layer.h"

struct ConverterContext;
struct FileEntry;

// The largest data length a RIFF file can describe.
inline constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull;

class WavDecoder {
 public:
  explicit WavDecoder(const FileEntry& entry);

  // True when every step succeeded; a cancel or the end of the stream ends
  // the data early and still succeeds. `reason` says why not otherwise.
  bool DecodeToWav(std::string& reason);

  // bytes per second × duration, rounded, capped to what RIFF can hold after
  // the header, cut to whole frames. nullopt when blockAlign is 0.
  static std::optional<uint32_t> DataLimit(uint32_t bytesPerSecond, int32_t maxDurationMs,
                                           uint32_t headerLength, uint32_t blockAlign);

 private:
  bool SelectPcmType(media::SourceReader& reader, media::MediaType& pcmType);
  bool BeginWavFile(const media::MediaType& pcmType, uint32_t& headerLength);
  std::optional<uint32_t> PumpPcmSamples(media::SourceReader& reader, uint32_t limit);
  bool FinishWavFile(uint32_t headerLength, uint32_t dataLength);

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  const FileEntry& entry_;
  ConverterContext& context_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  int32_t maxDurationMs_ = 0;
  int writeError_ = 0;  // errno of a failed write of the samples
};

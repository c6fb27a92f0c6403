#pragma once
// Writes the intermediate WAV file of every first stage: header, samples,
// then the sizes patched at the end. Past the RIFF size limit the file
// becomes RF64 (EBU Tech 3306): the header starts with a JUNK chunk of the
// ds64 chunk's size, so the switch rewrites the header in place and never
// moves the samples.
//
// Layout: "RIFF"/"RF64", "WAVE", "JUNK"/"ds64" (28 bytes), "fmt " (the
// format block), "data" (the samples, a pad byte after an odd count).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/channel_stage.h"
#include "codecs/pcm_limits.h"

class GrowingFile;
struct EncoderSettings;
class LoudnessMeter;

// The largest size field a RIFF header holds.
inline constexpr uint64_t kRiffSizeLimit = 0xFFFFFFFFull;

class WavWriter {
 public:
  // `riffLimit` is the largest RIFF size (file length - 8) written as plain
  // RIFF; anything larger is written as RF64. Tests lower it to see the
  // switch on small files.
  explicit WavWriter(uint64_t riffLimit = kRiffSizeLimit) : riffLimit_(riffLimit) {}
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates `path` (replacing a file of that name; a symbolic link there is
  // refused, never followed), mode 0600, and writes the header around the
  // format chunk's body `formatBlock` (WAVEFORMATEX or WAVE_FORMAT_EXTENSIBLE).
  bool Begin(const std::filesystem::path& path, const std::vector<uint8_t>& formatBlock);
  // Appends whole frames of samples as they are stored in the file.
  bool Write(const void* data, size_t bytes);
  // Patches the sizes and closes the file; only then is it complete.
  bool Finish();

  // The samples written from the next Begin on also go to `meter` (may be
  // null), which must outlive the writing.
  void MeasureWith(LoudnessMeter* meter) { meter_ = meter; }
  // From the next Begin on, tells `growing` (may be null) how much of the
  // file is final, for a reader that follows the writing; once that reader
  // gives up, the next Write fails.
  void PublishTo(GrowingFile* growing) { growing_ = growing; }
  // From the next Begin on, writes (and measures) the samples in the layout
  // `encoder`'s target keeps (codecs/channel_stage.h) and within its limits
  // (codecs/pcm_limits.h), whatever layout the
  // format block and Write describe; null writes them as they come.
  void ShapeFor(const EncoderSettings* encoder) { shape_ = encoder; }

  uint64_t DataBytes() const { return dataBytes_; }
  bool IsRf64() const { return rf64_; }
  // What went wrong, for the user.
  const std::string& Error() const { return error_; }

 private:
  bool WriteHeader(bool rewrite);
  bool ShapeChannels();
  bool WriteShaped(const void* data, size_t bytes);
  bool Fail(const std::string& what);
  bool Publish();

  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  uint64_t riffLimit_;
  std::filesystem::path path_;
  std::unique_ptr<std::FILE, Closer> file_;
  std::vector<uint8_t> format_;
  uint32_t blockAlign_ = 0;
  uint64_t dataBytes_ = 0;
  bool rf64_ = false;
  std::string error_;
  LoudnessMeter* meter_ = nullptr;
  GrowingFile* growing_ = nullptr;
  uint64_t headerBytes_ = 0;
  uint64_t unpublished_ = 0;  // sample bytes written since the last Publish
  const EncoderSettings* shape_ = nullptr;
  bool mixing_ = false;  // the channel stage changes the layout
  ChannelMixer mixer_;
  std::vector<uint8_t> mixed_;
  bool limiting_ = false;  // a device's limits change the rate or width
  PcmLimiter limiter_;
  std::vector<uint8_t> limited_;
};

// The format chunk of integer PCM: plain WAVEFORMATEX for mono or stereo of
// up to 16 bits, WAVE_FORMAT_EXTENSIBLE otherwise. Empty for impossible values.
std::vector<uint8_t> PcmFormatBlock(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample);

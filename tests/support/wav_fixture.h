#pragma once
// Fixtures the tests make themselves: sines as PCM, WAV files written and read
// back, and a temporary folder that cleans up after itself.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct PcmFormat {
  uint32_t sampleRate = 44100;
  uint16_t channels = 2;
  uint16_t bits = 16;  // 8, 16, 24 or 32 (integer)
};

// Interleaved integer samples (full-scale range of `bits`): channel c carries a
// sine of `frequency` × (c + 1) Hz at half of full scale.
std::vector<int32_t> MakeSine(const PcmFormat& pcm, double seconds, double frequency = 440.0);

// Little-endian bytes of the samples at the given width (8-bit is unsigned).
std::vector<uint8_t> PackPcm(const std::vector<int32_t>& samples, uint16_t bits);

// A canonical PCM WAV file (format tag 1, 16-byte format chunk).
bool WriteWav(const std::filesystem::path& path, const PcmFormat& pcm,
              const std::vector<int32_t>& samples);
// The same samples (at pcm.bits' scale) as a 32-bit float WAV, full scale
// ±1 (format tag 3): exact for up to 24 bits.
bool WriteFloatWav(const std::filesystem::path& path, const PcmFormat& pcm, const std::vector<int32_t>& samples);

struct WavData {
  PcmFormat pcm;
  uint16_t formatTag = 0;  // 1 PCM, 3 float, 0xFFFE extensible
  std::vector<int32_t> samples;  // interleaved, integer PCM only
  uint32_t dataOffset = 0;       // where the "data" payload starts
  uint32_t dataBytes = 0;
};

// Reads any RIFF/WAVE (or RF64) file of integer PCM (chunks in any order,
// extensible format allowed). nullopt when it is not one.
std::optional<WavData> ReadWav(const std::filesystem::path& path);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
bool WriteText(const std::filesystem::path& path, const std::string& text);

// Largest absolute difference between two sample sequences over their common
// length, in units of the sample width.
int64_t MaxAbsDifference(const std::vector<int32_t>& a, const std::vector<int32_t>& b);

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace fixture

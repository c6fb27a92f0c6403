#include "codecs/wav_gain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "codecs/wav_header.h"

namespace {

constexpr size_t kBlockBytes = 1 << 16;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// An integer sample of `bytes` bytes (8-bit: unsigned), scaled and rounded
// back within its range.
void ScaleInteger(uint8_t* p, size_t bytes, double factor) {
  const unsigned shift = 32 - 8 * static_cast<unsigned>(bytes);
  uint32_t raw = 0;
  for (size_t i = 0; i < bytes; ++i) raw |= static_cast<uint32_t>(p[i]) << (8 * i + shift);
  if (bytes == 1) raw ^= 0x80000000u;  // unsigned to signed
  const double value = static_cast<double>(static_cast<int32_t>(raw)) * factor;
  const double limit = 2147483648.0;
  // The lowest step of this width, so rounding stays within it.
  const double step = static_cast<double>(uint64_t{1} << shift);
  const double rounded = std::clamp(std::round(value / step) * step, -limit, limit - step);
  uint32_t out = static_cast<uint32_t>(static_cast<int32_t>(rounded));
  if (bytes == 1) out ^= 0x80000000u;
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(out >> (8 * i + shift));
}

template <typename Float>
void ScaleFloat(uint8_t* p, double factor) {
  Float value;
  std::memcpy(&value, p, sizeof value);
  // Within the type's range, so a wild sample cannot overflow the cast.
  const double limit = std::numeric_limits<Float>::max();
  value = static_cast<Float>(std::clamp(static_cast<double>(value) * factor, -limit, limit));
  std::memcpy(p, &value, sizeof value);
}

void ScaleBlock(std::vector<uint8_t>& block, size_t bytes, WavSampleType type, size_t sampleBytes, double factor) {
  for (size_t at = 0; at + sampleBytes <= bytes; at += sampleBytes) {
    uint8_t* p = block.data() + at;
    if (type == WavSampleType::Float32) ScaleFloat<float>(p, factor);
    else if (type == WavSampleType::Float64) ScaleFloat<double>(p, factor);
    else ScaleInteger(p, sampleBytes, factor);
  }
}

}  // namespace

bool ScaleWavSamples(const std::filesystem::path& path, double factor, std::string& reason) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  std::unique_ptr<std::FILE, FileCloser> file(error ? nullptr : std::fopen(path.c_str(), "r+b"));
  WavLayout layout;
  if (!file || ReadWavLayout(file.get(), size, layout) != WavHeaderError::None) {
    reason = "cannot read the intermediate file to scale it";
    return false;
  }
  const size_t sampleBytes = layout.channels == 0 ? 0 : layout.blockAlign / layout.channels;
  if (layout.sampleType == WavSampleType::Unsupported || sampleBytes == 0) {
    reason = "no gain for this sample format";
    return false;
  }
  // Whole samples per block, so none is cut between two.
  std::vector<uint8_t> block(kBlockBytes / layout.blockAlign * layout.blockAlign);
  uint64_t at = layout.dataOffset;
  const uint64_t end = layout.dataOffset + layout.dataBytes;
  while (at < end) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), end - at));
    if (fseeko(file.get(), static_cast<off_t>(at), SEEK_SET) != 0 || std::fread(block.data(), 1, want, file.get()) != want) {
      reason = "cannot read the intermediate file to scale it";
      return false;
    }
    ScaleBlock(block, want, layout.sampleType, sampleBytes, factor);
    if (fseeko(file.get(), static_cast<off_t>(at), SEEK_SET) != 0 ||
        std::fwrite(block.data(), 1, want, file.get()) != want) {
      reason = "cannot write the scaled intermediate file";
      return false;
    }
    at += want;
  }
  if (std::fclose(file.release()) != 0) {
    reason = "cannot write the scaled intermediate file";
    return false;
  }
  return true;
}

#include "support/wav_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>

#include "support/le_bytes.h"

namespace fs = std::filesystem;

namespace fixture {

std::vector<int32_t> MakeSine(const PcmFormat& pcm, double seconds, double frequency) {
  const auto frames = static_cast<size_t>(std::llround(seconds * pcm.sampleRate));
  const double peak = std::ldexp(1.0, pcm.bits - 1) - 1.0;
  std::vector<int32_t> out;
  out.reserve(frames * pcm.channels);
  for (size_t i = 0; i < frames; ++i) {
    for (uint16_t c = 0; c < pcm.channels; ++c) {
      const double phase = 2.0 * std::numbers::pi * frequency * (c + 1) * static_cast<double>(i) /
                           pcm.sampleRate;
      out.push_back(static_cast<int32_t>(std::lround(0.5 * peak * std::sin(phase))));
    }
  }
  return out;
}

std::vector<uint8_t> PackPcm(const std::vector<int32_t>& samples, uint16_t bits) {
  const size_t width = bits / 8;
  std::vector<uint8_t> out;
  out.reserve(samples.size() * width);
  for (int32_t s : samples) {
    if (bits == 8) {
      out.push_back(static_cast<uint8_t>(s + 128));
      continue;
    }
    const auto u = static_cast<uint32_t>(s);
    for (size_t b = 0; b < width; ++b) out.push_back(static_cast<uint8_t>(u >> (8 * b)));
  }
  return out;
}

bool WriteWav(const fs::path& path, const PcmFormat& pcm, const std::vector<int32_t>& samples) {
  const std::vector<uint8_t> data = PackPcm(samples, pcm.bits);
  const uint32_t blockAlign = pcm.channels * (pcm.bits / 8);
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  Put32(out, static_cast<uint32_t>(36 + data.size()));
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, pcm.channels);
  Put32(out, pcm.sampleRate);
  Put32(out, pcm.sampleRate * blockAlign);
  Put16(out, blockAlign);
  Put16(out, pcm.bits);
  PutTag(out, "data");
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return WriteBytes(path, out);
}

bool WriteFloatWav(const fs::path& path, const PcmFormat& pcm, const std::vector<int32_t>& samples) {
  const double scale = std::ldexp(1.0, -(pcm.bits - 1));
  std::vector<uint8_t> data;
  for (const int32_t s : samples) {
    const auto value = static_cast<float>(s * scale);
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Put32(data, bits);
  }
  std::vector<uint8_t> out;
  PutTag(out, "RIFF");
  Put32(out, static_cast<uint32_t>(36 + data.size()));
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 3);  // IEEE float
  Put16(out, pcm.channels);
  Put32(out, pcm.sampleRate);
  Put32(out, pcm.sampleRate * pcm.channels * 4);
  Put16(out, static_cast<uint16_t>(pcm.channels * 4));
  Put16(out, 32);
  PutTag(out, "data");
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return WriteBytes(path, out);
}

std::optional<WavData> ReadWav(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  const bool rf64 = bytes.size() >= 12 && std::memcmp(bytes.data(), "RF64", 4) == 0;
  if (bytes.size() < 12 || (!rf64 && std::memcmp(bytes.data(), "RIFF", 4) != 0) ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  uint64_t ds64Data = 0;  // RF64: the data size the ds64 chunk holds
  WavData wav;
  bool haveFormat = false;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const uint8_t* chunk = bytes.data() + pos;
    const uint32_t size = Get32(chunk + 4);
    const size_t body = pos + 8;
    if (rf64 && std::memcmp(chunk, "ds64", 4) == 0 && size >= 28 && body + 28 <= bytes.size()) {
      ds64Data = Get32(bytes.data() + body + 8) | uint64_t{Get32(bytes.data() + body + 12)} << 32;
    } else if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || body + size > bytes.size()) return std::nullopt;
      wav.formatTag = static_cast<uint16_t>(Get16(bytes.data() + body));
      wav.pcm.channels = static_cast<uint16_t>(Get16(bytes.data() + body + 2));
      wav.pcm.sampleRate = Get32(bytes.data() + body + 4);
      wav.pcm.bits = static_cast<uint16_t>(Get16(bytes.data() + body + 14));
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat || wav.pcm.bits == 0) return std::nullopt;
      const uint64_t declared = rf64 && size == 0xFFFFFFFFu ? ds64Data : size;
      const size_t available = static_cast<size_t>(std::min<uint64_t>(declared, bytes.size() - body));
      wav.dataOffset = static_cast<uint32_t>(body);
      wav.dataBytes = static_cast<uint32_t>(available);
      const size_t width = wav.pcm.bits / 8;
      if (width == 0 || width > 4) return std::nullopt;
      for (size_t i = 0; i + width <= available; i += width) {
        const uint8_t* p = bytes.data() + body + i;
        int32_t v = 0;
        if (width == 1) {
          v = static_cast<int32_t>(p[0]) - 128;
        } else {
          uint32_t u = 0;
          for (size_t b = 0; b < width; ++b) u |= static_cast<uint32_t>(p[b]) << (8 * b);
          const unsigned shift = static_cast<unsigned>(32 - 8 * width);
          v = static_cast<int32_t>(u << shift) >> shift;
        }
        wav.samples.push_back(v);
      }
      return wav;
    }
    pos = body + size + (size & 1);
  }
  return std::nullopt;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteText(const fs::path& path, const std::string& text) {
  return WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

int64_t MaxAbsDifference(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  int64_t worst = 0;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    worst = std::max<int64_t>(worst, std::llabs(static_cast<int64_t>(a[i]) - b[i]));
  return worst;
}

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() / ("zentavo-test-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace fixture

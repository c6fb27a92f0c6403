#include "codecs/wav_header.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Everything of the format chunk this reader looks at (WAVE_FORMAT_EXTENSIBLE
// carries its sub-format GUID in bytes 24..39).
constexpr uint32_t kFormatBasicSize = 16;
constexpr uint32_t kFormatExtensibleSize = 40;
constexpr size_t kSubFormatOffset = 24;
// The GUID tail shared by every KSDATAFORMAT_SUBTYPE_*: the tag comes first.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }
uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

// The ds64 chunk: RIFF size, data size, sample count, table length.
constexpr uint32_t kDs64MinSize = 28;
constexpr size_t kDs64DataSizeOffset = 8;
constexpr uint32_t kSizeInDs64 = 0xFFFFFFFFu;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

WavSampleType SampleType(uint16_t tag, uint16_t bits) {
  if (tag == kWaveFormatPcm) {
    switch (bits) {
      case 8: return WavSampleType::UInt8;
      case 16: return WavSampleType::Int16;
      case 24: return WavSampleType::Int24;
      case 32: return WavSampleType::Int32;
      default: return WavSampleType::Unsupported;
    }
  }
  if (tag == kWaveFormatFloat) {
    if (bits == 32) return WavSampleType::Float32;
    if (bits == 64) return WavSampleType::Float64;
  }
  return WavSampleType::Unsupported;
}

void TakeFormat(const uint8_t* body, uint32_t size, WavLayout& layout) {
  layout.formatTag = Get16(body);
  layout.channels = Get16(body + 2);
  layout.sampleRate = Get32(body + 4);
  layout.blockAlign = Get16(body + 12);
  layout.bitsPerSample = Get16(body + 14);
  if (layout.formatTag == kWaveFormatExtensible) {
    const bool known = size >= kFormatExtensibleSize &&
                       std::memcmp(body + kSubFormatOffset + 2, kSubFormatTail,
                                   sizeof kSubFormatTail) == 0;
    layout.formatTag = known ? Get16(body + kSubFormatOffset) : kWaveFormatExtensible;
  }
  layout.sampleType = SampleType(layout.formatTag, layout.bitsPerSample);
  // A frame must be exactly channels × sample width, or the samples cannot be found.
  if (layout.channels == 0 || layout.sampleRate == 0 ||
      layout.blockAlign != layout.channels * (layout.bitsPerSample / 8))
    layout.sampleType = WavSampleType::Unsupported;
}

}  // namespace

WavHeaderError ReadWavLayout(std::FILE* file, uint64_t fileSize, WavLayout& layout) {
  layout = WavLayout{};
  uint8_t riff[12];
  if (fseeko(file, 0, SEEK_SET) != 0) return WavHeaderError::ReadFailed;
  if (std::fread(riff, 1, sizeof riff, file) != sizeof riff)
    return std::ferror(file) ? WavHeaderError::ReadFailed : WavHeaderError::NotRiffWave;
  const bool rf64 = std::memcmp(riff, "RF64", 4) == 0;
  if ((!rf64 && std::memcmp(riff, "RIFF", 4) != 0) || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return WavHeaderError::NotRiffWave;
  // RF64 (EBU Tech 3306): sizes of 0xFFFFFFFF stand in the ds64 chunk.
  std::optional<uint64_t> ds64DataBytes;

  bool haveFormat = false;
  bool haveData = false;
  uint64_t pos = sizeof riff;
  while (pos + 8 <= fileSize && !(haveFormat && haveData)) {
    uint8_t chunk[8];
    if (fseeko(file, static_cast<off_t>(pos), SEEK_SET) != 0 ||
        std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk)
      return WavHeaderError::ReadFailed;
    const uint32_t size = Get32(chunk + 4);
    const uint64_t body = pos + 8;
    if (rf64 && std::memcmp(chunk, "ds64", 4) == 0 && size >= kDs64MinSize) {
      uint8_t ds64[kDs64MinSize];
      if (std::fread(ds64, 1, sizeof ds64, file) != sizeof ds64) return WavHeaderError::ReadFailed;
      ds64DataBytes = Get64(ds64 + kDs64DataSizeOffset);
    } else if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
      if (size < kFormatBasicSize || body + size > fileSize) return WavHeaderError::NoFormat;
      uint8_t format[kFormatExtensibleSize] = {};
      const size_t want = std::min<size_t>(size, sizeof format);
      if (std::fread(format, 1, want, file) != want) return WavHeaderError::ReadFailed;
      TakeFormat(format, size, layout);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
      layout.dataOffset = body;
      const uint64_t declared = size == kSizeInDs64 && ds64DataBytes ? *ds64DataBytes : size;
      // A writer that never patched its sizes, or a cut file, declares more than is there.
      layout.dataBytes = std::min<uint64_t>(declared, fileSize - body);
      haveData = true;
      pos = body + layout.dataBytes + (layout.dataBytes & 1);
      continue;
    }
    pos = body + size + (size & 1);  // chunks are padded to even lengths
  }
  if (!haveFormat) return WavHeaderError::NoFormat;
  if (!haveData) return WavHeaderError::NoData;
  if (fseeko(file, static_cast<off_t>(layout.dataOffset), SEEK_SET) != 0)
    return WavHeaderError::ReadFailed;
  return WavHeaderError::None;
}

std::array<uint8_t, kWavHeader44Size> MakeWavHeader44(uint16_t channels, uint32_t sampleRate,
                                                      uint32_t dataBytes) {
  constexpr uint32_t kBytesPerSample = kPcm16Bits / 8;
  std::array<uint8_t, kWavHeader44Size> h{};
  uint8_t* p = h.data();
  std::memcpy(p, "RIFF", 4);
  Put32(p + 4, dataBytes + 36);
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  Put32(p + 16, kFormatBasicSize);
  Put16(p + 20, kWaveFormatPcm);
  Put16(p + 22, channels);
  Put32(p + 24, sampleRate);
  Put32(p + 28, sampleRate * channels * kBytesPerSample);
  Put16(p + 32, channels * kBytesPerSample);
  Put16(p + 34, kPcm16Bits);
  std::memcpy(p + 36, "data", 4);
  Put32(p + 40, dataBytes);
  return h;
}

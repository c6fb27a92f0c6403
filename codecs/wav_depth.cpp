#include "codecs/wav_depth.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "codecs/media_layer.h"
#include "codecs/wav_writer.h"

namespace {

constexpr uint16_t kNarrowBits = 16;
constexpr uint16_t kWideBits = 24;
// Where the subformat GUID's first byte sits in a WAVE_FORMAT_EXTENSIBLE
// block; PCM's GUID starts with 1, IEEE float's with 3.
constexpr size_t kSubFormatOffset = 24;
constexpr uint8_t kFloatSubFormat = 3;

uint32_t NextRandom(uint32_t& state) {
  // xorshift32: fast, and plenty for dither.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// 24 to 16 bits: two uniform values of one 16-bit step each, summed, give
// the triangular noise; then rounding to the nearest step.
int32_t DitherTo16(int32_t value, uint32_t& state) {
  constexpr int32_t kStep = 1 << (kWideBits - kNarrowBits);
  const auto a = static_cast<int32_t>(NextRandom(state) % kStep);
  const auto b = static_cast<int32_t>(NextRandom(state) % kStep);
  const int32_t noisy = value + a - b + kStep / 2;
  const int32_t rounded = (noisy >= 0 ? noisy : noisy - (kStep - 1)) / kStep;
  return std::clamp(rounded, -32768, 32767);
}

void PutLittle(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> ConvertPcmDepth(const std::vector<int32_t>& samples, uint16_t fromBits, uint16_t toBits,
                                     uint32_t& ditherState) {
  std::vector<uint8_t> out;
  out.reserve(samples.size() * (toBits / 8));
  for (int32_t value : samples) {
    if (toBits == kWavFloatBits) {
      const float scaled = static_cast<float>(value) / static_cast<float>(1u << (fromBits - 1));
      uint32_t bits = 0;
      static_assert(sizeof bits == sizeof scaled);
      std::memcpy(&bits, &scaled, sizeof bits);
      PutLittle(out, bits, 4);
    } else if (toBits == kWideBits) {
      PutLittle(out, static_cast<uint32_t>(fromBits == kNarrowBits ? value * 256 : value), 3);
    } else {
      const int32_t narrow = fromBits == kWideBits ? DitherTo16(value, ditherState) : value;
      PutLittle(out, static_cast<uint32_t>(narrow), 2);
    }
  }
  return out;
}

namespace {

// Sign-extended values of packed little-endian samples of 16 or 24 bits.
void Unpack(const std::vector<uint8_t>& bytes, uint16_t bits, std::vector<int32_t>& values) {
  const size_t width = bits / 8;
  values.resize(bytes.size() / width);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint8_t* p = bytes.data() + i * width;
    const uint32_t raw = width == 2 ? uint32_t{p[0]} << 16 | uint32_t{p[1]} << 24
                                    : uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24;
    values[i] = static_cast<int32_t>(raw) >> (32 - bits);
  }
}

std::vector<uint8_t> FormatBlock(uint16_t channels, uint32_t rate, uint16_t bits) {
  std::vector<uint8_t> block = PcmFormatBlock(channels, rate, bits);
  // 32 bits are always WAVE_FORMAT_EXTENSIBLE: only the subformat changes.
  if (bits == kWavFloatBits && block.size() > kSubFormatOffset) block[kSubFormatOffset] = kFloatSubFormat;
  return block;
}

}  // namespace

namespace {

// Reads every block of the WAV file `input` as sign-extended values and
// hands them to `take`, which returns false to fail the read with `reason`
// already set. `fromBits` and `channels` are the file's.
template <typename Take>
bool ReadValues(const std::filesystem::path& input, uint16_t& fromBits, uint16_t& channels, uint32_t& rate,
                std::string& reason, Take take) {
  std::string error;
  auto reader = media::SourceReader::Open(input, &error);
  media::MediaType type;
  if (!reader || !reader->GetCurrentMediaType(type)) {
    reason = "cannot read the intermediate file: " + (reader ? reader->LastError() : error);
    return false;
  }
  fromBits = static_cast<uint16_t>(type.Value(media::Attribute::BitsPerSample));
  channels = static_cast<uint16_t>(type.Value(media::Attribute::NumChannels));
  rate = type.Value(media::Attribute::SamplesPerSecond);
  if (fromBits != kNarrowBits && fromBits != kWideBits) {
    reason = "the intermediate file has " + std::to_string(fromBits) + "-bit samples";
    return false;
  }
  std::vector<int32_t> values;
  for (;;) {
    uint32_t flags = 0;
    int64_t timestamp = 0;
    std::optional<media::Sample> sample;
    if (!reader->ReadSample(flags, timestamp, sample)) {
      reason = "cannot read the intermediate file: " + reader->LastError();
      return false;
    }
    if (sample) {
      Unpack(sample->data, fromBits, values);
      if (!take(values)) return false;
    }
    if ((flags & media::kEndOfStream) != 0) return true;
  }
}

// Whether every sample of the 24-bit `input` is a 16-bit value shifted up
// (16-bit audio stored wider, or silence): then narrowing loses nothing and
// gets no dither.
bool FitsNarrow(const std::filesystem::path& input, std::string& reason) {
  uint16_t bits = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  bool fits = true;
  constexpr int32_t kLostBits = (1 << (kWideBits - kNarrowBits)) - 1;
  const bool read = ReadValues(input, bits, channels, rate, reason, [&fits](const std::vector<int32_t>& values) {
    fits = std::none_of(values.begin(), values.end(), [](int32_t v) { return (v & kLostBits) != 0; });
    return fits;
  });
  return read && fits;
}

}  // namespace

std::vector<uint8_t> NarrowExactly(const std::vector<int32_t>& samples) {
  std::vector<uint8_t> out;
  out.reserve(samples.size() * 2);
  for (int32_t value : samples) PutLittle(out, static_cast<uint32_t>(value >> (kWideBits - kNarrowBits)), 2);
  return out;
}

bool WriteWavWithDepth(const std::filesystem::path& input, const std::filesystem::path& output, uint16_t toBits,
                       std::string& reason) {
  // A first read finds whether narrowing would lose anything at all.
  uint16_t fromBits = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  bool exact = false;
  if (toBits == kNarrowBits) {
    exact = FitsNarrow(input, reason);
    if (!reason.empty()) return false;
  }
  WavWriter writer;
  bool begun = false;
  uint32_t ditherState = 0x2545F491;
  const bool read = ReadValues(input, fromBits, channels, rate, reason, [&](const std::vector<int32_t>& values) {
    if (!begun && !(begun = writer.Begin(output, FormatBlock(channels, rate, toBits)))) {
      reason = writer.Error();
      return false;
    }
    const std::vector<uint8_t> bytes = exact && fromBits == kWideBits ? NarrowExactly(values)
                                                                      : ConvertPcmDepth(values, fromBits, toBits, ditherState);
    if (writer.Write(bytes.data(), bytes.size())) return true;
    reason = writer.Error();
    return false;
  });
  if (!read) return false;
  if (!begun && !writer.Begin(output, FormatBlock(channels, rate, toBits))) {
    reason = writer.Error();
    return false;
  }
  if (!writer.Finish()) {
    reason = writer.Error();
    return false;
  }
  return true;
}

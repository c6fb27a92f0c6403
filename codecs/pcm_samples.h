#pragma once
// Reading the intermediate WAV's samples for the meters: each sample kind
// as a fraction of full scale, scaled as libebur128 scales it, from any
// alignment.

#include <cstddef>
#include <cstdint>
#include <cstring>

enum class PcmSampleKind { UInt8, Int16, Int24, Int32, Float32, Float64 };

// Both channels of a stereo frame in one register: the meters run their two
// channels side by side at the cost of one.
using SamplePair = double __attribute__((vector_size(16)));

inline constexpr size_t SampleBytes(PcmSampleKind kind) {
  switch (kind) {
    case PcmSampleKind::UInt8: return 1;
    case PcmSampleKind::Int16: return 2;
    case PcmSampleKind::Int24: return 3;
    case PcmSampleKind::Int32:
    case PcmSampleKind::Float32: return 4;
    case PcmSampleKind::Float64: return 8;
  }
  return 1;
}

// One sample as a fraction of full scale, scaled as libebur128 scales it.
template <PcmSampleKind Kind>
inline double ReadSample(const uint8_t* p) {
  if constexpr (Kind == PcmSampleKind::UInt8) {
    return (static_cast<int>(p[0]) - 128) / 128.0;
  } else if constexpr (Kind == PcmSampleKind::Int16) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v / 32768.0;
  } else if constexpr (Kind == PcmSampleKind::Int24) {
    const auto v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                        static_cast<uint32_t>(p[2]) << 24);
    return v / 2147483648.0;
  } else if constexpr (Kind == PcmSampleKind::Int32) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v / 2147483648.0;
  } else if constexpr (Kind == PcmSampleKind::Float32) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
}


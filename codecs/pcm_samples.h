#pragma once
// Reading the intermediate WAV's samples for the meters: each sample kind
// as a fraction of full scale, scaled as libebur128 scales it, from any
// alignment.

#include <bit>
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

// One sample as stored, unscaled (a 24-bit sample in the top of 32 bits).
template <PcmSampleKind Kind>
inline double ReadRawSample(const uint8_t* p) {
  if constexpr (Kind == PcmSampleKind::UInt8) {
    return static_cast<int>(p[0]) - 128;
  } else if constexpr (Kind == PcmSampleKind::Int16) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else if constexpr (Kind == PcmSampleKind::Int24) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 24);
  } else if constexpr (Kind == PcmSampleKind::Int32) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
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

// What takes a raw sample to full scale = 1.0 as libebur128 scales it: a
// power of two, so scaling before or after a linear filter gives the same
// bits, and a filter may take it into its coefficients.
template <PcmSampleKind Kind>
inline constexpr double kSampleScale = Kind == PcmSampleKind::UInt8   ? 1.0 / 128
                                       : Kind == PcmSampleKind::Int16 ? 1.0 / 32768
                                       : Kind == PcmSampleKind::Int24 || Kind == PcmSampleKind::Int32
                                           ? 1.0 / 2147483648.0
                                           : 1.0;

// One sample as a fraction of full scale, scaled as libebur128 scales it.
template <PcmSampleKind Kind>
inline double ReadSample(const uint8_t* p) {
  return ReadRawSample<Kind>(p) * kSampleScale<Kind>;
}

// A stereo frame's two raw samples. On a little-endian machine a 24-bit
// pair is read as two overlapping 32-bit words inside its six bytes, not
// byte by byte.
template <PcmSampleKind Kind>
inline SamplePair ReadRawPair(const uint8_t* p) {
  if constexpr (Kind == PcmSampleKind::Int24 && std::endian::native == std::endian::little) {
    uint32_t left, right;
    std::memcpy(&left, p, sizeof left);
    std::memcpy(&right, p + 2, sizeof right);
    return SamplePair{static_cast<double>(static_cast<int32_t>(left << 8)),
                      static_cast<double>(static_cast<int32_t>(right & 0xFFFFFF00u))};
  } else {
    return SamplePair{ReadRawSample<Kind>(p), ReadRawSample<Kind>(p + SampleBytes(Kind))};
  }
}

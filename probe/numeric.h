#pragma once
// Conversions of computed real values into the entry's integer fields. A file
// can claim a tiny duration or a huge rate, and converting an out-of-range
// double to an integer is undefined: these saturate instead (NaN gives 0).

#include <cstdint>
#include <limits>

template <typename Int>
Int SaturatingTruncate(double value) {
  if (!(value > 0.0)) {
    if constexpr (std::numeric_limits<Int>::is_signed) {
      if (value < static_cast<double>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
      }
      if (value < 0.0) return static_cast<Int>(value);
    }
    return 0;
  }
  // One past the largest value: a power of two, exact as a double (for 64-bit
  // types the maximum already rounds up to it).
  constexpr double kLimit = static_cast<double>(std::numeric_limits<Int>::max()) + 1.0;
  if (value >= kLimit) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

// Average bit rate of a file of `bytes` playing `seconds`: 0 when there is no
// duration.
inline uint32_t AverageBitRate(uint64_t bytes, double seconds) {
  if (!(seconds > 0.0)) return 0;
  return SaturatingTruncate<uint32_t>(static_cast<double>(bytes) * 8.0 / seconds);
}

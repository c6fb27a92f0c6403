// Narrowing 24-bit samples to 16 bits adds triangular dither.

#include "codecs/wav_depth.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A level below one 16-bit step: rounding alone would give silence, TPDF
// dither gives noise whose average is the level.
TEST(WavDepth, NarrowingDithersWithoutBias) {
  const std::vector<int32_t> quiet(100000, 100);  // 100 / 256 of a 16-bit step
  uint32_t state = 12345;
  const std::vector<uint8_t> bytes = ConvertPcmDepth(quiet, 24, 16, state);
  ASSERT_EQ(bytes.size(), quiet.size() * 2);
  double sum = 0;
  int16_t lowest = 0;
  int16_t highest = 0;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const auto v = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
    sum += v;
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  EXPECT_NEAR(sum / static_cast<double>(quiet.size()), 100.0 / 256, 0.01);
  EXPECT_EQ(lowest, -1);  // triangular noise spans two steps either way
  EXPECT_EQ(highest, 1);
}

}  // namespace

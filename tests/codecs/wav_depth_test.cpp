// Narrowing 24-bit samples to 16 bits adds triangular dither.

#include "codecs/wav_depth.h"

#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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

namespace {

using fixture::PcmFormat;

// Narrowing a file dithers only when bits are lost: 16-bit audio stored in
// 24 bits and digital silence come out sample for sample, while a true
// 24-bit file is dithered (some samples off plain rounding by a step).
TEST(WavDepth, FileIsDitheredOnlyWhereBitsAreLost) {
  fixture::TempDir dir;
  const PcmFormat wide{44100, 2, 24};
  const std::vector<int32_t> narrow = fixture::MakeSine({44100, 2, 16}, 0.5);
  std::vector<int32_t> widened(narrow.size());
  std::transform(narrow.begin(), narrow.end(), widened.begin(), [](int32_t v) { return v * 256; });
  const std::vector<int32_t> silence(narrow.size(), 0);
  const std::vector<int32_t> deep = fixture::MakeSine(wide, 0.5);

  struct Case {
    const char* name;
    const std::vector<int32_t>& samples;
    bool exact;
  };
  for (const Case& c : {Case{"16 in 24", widened, true}, Case{"silence", silence, true}, Case{"24-bit", deep, false}}) {
    SCOPED_TRACE(c.name);
    const auto in = dir / "in.wav";
    const auto out = dir / "out.wav";
    ASSERT_TRUE(fixture::WriteWav(in, wide, c.samples));
    std::string reason;
    ASSERT_TRUE(WriteWavWithDepth(in, out, 16, reason)) << reason;
    const auto written = fixture::ReadWav(out);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->pcm.bits, 16);
    ASSERT_EQ(written->samples.size(), c.samples.size());
    size_t moved = 0;
    for (size_t i = 0; i < c.samples.size(); ++i) {
      const int32_t rounded = (c.samples[i] + 128) >> 8;
      if (written->samples[i] != rounded) ++moved;
      ASSERT_LE(std::abs(written->samples[i] - rounded), 2);
    }
    if (c.exact) EXPECT_EQ(moved, 0u);
    else EXPECT_GT(moved, c.samples.size() / 10);
  }
}

}  // namespace

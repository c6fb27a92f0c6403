// The channel stage's mixer on PCM given in pieces that split frames, as a
// first stage's blocks may.

#include "codecs/channel_stage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/wav_fixture.h"

namespace {

TEST(ChannelMixer, FramesSplitBetweenBlocksMixAsWhole) {
  for (const uint16_t bits : {16, 24}) {
    SCOPED_TRACE(bits);
    const fixture::PcmFormat pcm{44100, 6, bits};
    const std::vector<uint8_t> bytes = fixture::PackPcm(fixture::MakeSine(pcm, 0.01), bits);
    ChannelMixer whole;
    ASSERT_TRUE(whole.Start(6, 2, bits));
    std::vector<uint8_t> expected;
    whole.Mix(bytes.data(), bytes.size(), expected);
    ASSERT_EQ(expected.size(), bytes.size() / 3);

    ChannelMixer pieces;
    ASSERT_TRUE(pieces.Start(6, 2, bits));
    std::vector<uint8_t> joined;
    std::vector<uint8_t> out;
    for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 17 + 5) {
      const size_t size = std::min(step, bytes.size() - at);
      pieces.Mix(bytes.data() + at, size, out);
      joined.insert(joined.end(), out.begin(), out.end());
    }
    EXPECT_EQ(joined, expected);
  }
  ChannelMixer refused;
  EXPECT_FALSE(refused.Start(6, 2, 32));  // float is never a first stage's
  EXPECT_FALSE(refused.Start(6, 4, 16));  // only down to stereo or mono
}

}  // namespace

// The Vorbis encoder takes 16- and 24-bit integer samples a short way, straight
// into libvorbis's channel buffers, and everything else through a float
// conversion. Both ways must hand libvorbis the same values in the same
// channels, over reads longer than one block and a last block cut short.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/ogg_codec_job.h"
#include "codecs/ogg_vorbis_decoder.h"
#include "codecs/ogg_vorbis_encoder.h"
#include "support/le_bytes.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// Noise of a different level in every channel, so a swapped or shifted
// channel shows.
std::vector<int32_t> ChannelNoise(const fixture::PcmFormat& pcm, size_t frames) {
  std::mt19937 rng(11);
  std::vector<int32_t> out;
  for (size_t f = 0; f < frames; ++f)
    for (uint16_t c = 0; c < pcm.channels; ++c) {
      const int32_t limit = (1 << (pcm.bits - 1)) / (4 * (c + 1));
      out.push_back(std::uniform_int_distribution<int32_t>(-limit, limit)(rng));
    }
  return out;
}

std::vector<int32_t> EncodeAndDecode(const fs::path& wav, int channels, const fs::path& dir) {
  OggCodecJob job;
  const fs::path ogg = dir / "out.ogg";
  const fs::path back = dir / "back.wav";
  EXPECT_TRUE(EncodeWavToOgg(job, wav, ogg, channels, 0.5f, "", nullptr)) << job.message;
  EXPECT_TRUE(DecodeOggToWav(job, ogg, back, nullptr)) << job.message;
  const auto decoded = fixture::ReadWav(back);
  return decoded ? decoded->samples : std::vector<int32_t>{};
}

TEST(OggEncoderFeed, IntegerSamplesEncodeAsTheSameSamplesInFloat) {
  fixture::TempDir dir;
  // More than one of the encoder's reads, and not a whole number of its blocks.
  constexpr size_t kFrames = 40000;
  for (const uint16_t bits : {uint16_t{16}, uint16_t{24}}) {
    for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << channels << " channels");
      const fixture::PcmFormat pcm{44100, channels, bits};
      const auto samples = ChannelNoise(pcm, kFrames);
      ASSERT_TRUE(fixture::WriteWav(dir / "int.wav", pcm, samples));
      ASSERT_TRUE(fixture::WriteFloatWav(dir / "float.wav", pcm, samples));

      const auto fromInt = EncodeAndDecode(dir / "int.wav", channels, dir.path());
      const auto fromFloat = EncodeAndDecode(dir / "float.wav", channels, dir.path());
      ASSERT_EQ(fromInt.size(), kFrames * channels);
      ASSERT_EQ(fromFloat.size(), fromInt.size());
      EXPECT_EQ(fixture::MaxAbsDifference(fromInt, fromFloat), 0);
    }
  }
}

}  // namespace

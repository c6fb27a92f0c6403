// The first stage of media-layer sources: the intermediate WAV file's layout,
// its duration limit and its cancel rule.

#include "codecs/wav_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/converter_context.h"
#include "probe/file_entry.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

struct DecodeCase {
  const char* name;
  fixture::PcmFormat pcm;
  double streamSeconds;   // what the file holds
  double probedSeconds;   // what the entry says
  bool cancelled;         // cancel asked before the decode starts
  uint32_t formatBlock;   // N
  uint32_t dataBytes;     // D
};

class WavDecoderCase : public testing::TestWithParam<DecodeCase> {};

TEST_P(WavDecoderCase, WritesHeaderAndLimitedData) {
  const DecodeCase& c = GetParam();
  fixture::TempDir dir;
  ConverterContext context;
  context.tempWavPath = dir / "output.wav";
  // An older, longer intermediate file is truncated, never appended to.
  fixture::WriteBytes(context.tempWavPath, std::vector<uint8_t>(3'000'000, 0xAB));
  if (c.cancelled) context.runState = RunState::CancelRequested;

  const auto samples = fixture::MakeSine(c.pcm, c.streamSeconds);
  ASSERT_TRUE(fixture::WriteWav(dir / "source.wav", c.pcm, samples));
  FileEntry entry;
  entry.path = dir / "source.wav";
  entry.duration = c.probedSeconds;
  entry.context = &context;

  WavDecoder decoder(entry);
  std::string reason;
  ASSERT_TRUE(decoder.DecodeToWav(reason)) << reason;

  const std::vector<uint8_t> bytes = fixture::ReadBytes(context.tempWavPath);
  ASSERT_GE(bytes.size(), 28u);
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(Le32(bytes, 16), c.formatBlock);
  const uint32_t header = c.formatBlock + 28;
  EXPECT_EQ(std::memcmp(bytes.data() + header - 8, "data", 4), 0);
  EXPECT_EQ(Le32(bytes, header - 4), c.dataBytes);
  EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(bytes.size(), header + c.dataBytes);
  // The data are the source's own samples, from the start.
  const auto packed = fixture::PackPcm(samples, c.pcm.bits);
  ASSERT_LE(c.dataBytes, packed.size());
  EXPECT_TRUE(std::equal(bytes.begin() + header, bytes.end(), packed.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavDecoderCase,
    testing::Values(
        // 16-bit stereo: an 18-byte format block, data at offset 46.
        DecodeCase{"WholeStream", {44100, 2, 16}, 1.0, 1.0, false, 18, 176400},
        // A stream longer than its probed duration is cut there, on a frame.
        DecodeCase{"CutAtProbedDuration", {44100, 2, 16}, 1.0, 0.5, false, 18, 88200},
        DecodeCase{"CutOnWholeFrames", {44100, 2, 24}, 1.0, 0.0011, false, 40, 264},  // 1 ms: 264.6 bytes
        // A shorter stream ends at its end.
        DecodeCase{"StreamShorterThanProbed", {48000, 1, 16}, 0.5, 2.0, false, 18, 48000},
        DecodeCase{"ZeroDurationWritesNoData", {44100, 2, 16}, 1.0, 0.0, false, 18, 0},
        DecodeCase{"CancelBeforeStart", {44100, 2, 16}, 1.0, 1.0, true, 18, 0},
        // Wider samples and more channels get the extensible block.
        DecodeCase{"TwentyFourBit", {96000, 2, 24}, 0.25, 0.25, false, 40, 144000}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(WavDecoder, UnreadableSourceFailsWithoutCreatingTheFile) {
  fixture::TempDir dir;
  ConverterContext context;
  context.tempWavPath = dir / "output.wav";
  fixture::WriteText(dir / "notes.wav", "not audio at all");
  FileEntry entry;
  entry.path = dir / "notes.wav";
  entry.duration = 1.0;
  entry.context = &context;
  std::string reason;
  EXPECT_FALSE(WavDecoder(entry).DecodeToWav(reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(fs::exists(context.tempWavPath));
}

}  // namespace

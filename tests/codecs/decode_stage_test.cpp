// The intermediate WAV file: its writer (RIFF, and RF64 past the size limit)
// and the first stage of media-layer sources, which writes the whole stream.

#include "codecs/decode_stage.h"
#include "codecs/wav_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "app/settings.h"
#include "support/stage_fixture.h"
#include "codecs/encode_stage.h"
#include "codecs/ogg_codec_job.h"
#include "codecs/ogg_vorbis_decoder.h"
#include "codecs/ogg_vorbis_encoder.h"
#include "codecs/wav_header.h"
#include "probe/file_entry.h"
#include "support/media_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// Reads four bytes, lowest first, with no bounds check: at + 3 must lie inside the vector. The top
// byte is widened to uint32_t first, because a byte promotes to a signed int and 0xFF shifted by
// 24 does not fit in one.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Le64(const std::vector<uint8_t>& b, size_t at) { return Le32(b, at) | uint64_t{Le32(b, at + 4)} << 32; }

// Writes `samples` through a WavWriter with the given size limit, in blocks
// of 1000 bytes so the switch happens mid-stream.
bool WriteThroughWriter(const fs::path& path, const fixture::PcmFormat& pcm, const std::vector<int32_t>& samples,
                        uint64_t riffLimit, bool* rf64 = nullptr) {
  const std::vector<uint8_t> data = fixture::PackPcm(samples, pcm.bits);
  WavWriter writer(riffLimit);
  if (!writer.Begin(path, PcmFormatBlock(pcm.channels, pcm.sampleRate, pcm.bits))) return false;
  const size_t frame = pcm.channels * pcm.bits / 8u;
  // Rounds the block down to whole frames so that no write splits one: six channels of 24 bits
  // make 18 bytes a frame and blocks of 990.
  const size_t block = 1000 / frame * frame;
  for (size_t at = 0; at < data.size(); at += block) {
    if (!writer.Write(data.data() + at, std::min(block, data.size() - at))) return false;
  }
  // Asked before Finish, so a case that expects RF64 also proves that the switch came during the
  // writes. After a failed Begin or Write the caller's flag keeps its old value.
  if (rf64 != nullptr) *rf64 = writer.IsRf64();
  return writer.Finish();
}

struct WriterCase {
  // Becomes part of the test's name in gtest, which takes letters, digits and underscores there.
  const char* name;
  fixture::PcmFormat pcm;
  size_t frames;
  // A limit of a few kilobytes or less forces the RF64 form without a file of several gigabytes.
  uint64_t riffLimit;
  bool rf64;
};

class WavWriterCase : public testing::TestWithParam<WriterCase> {};

TEST_P(WavWriterCase, SizesAgreeAndEveryReaderGetsTheSamples) {
  const WriterCase& c = GetParam();
  fixture::TempDir dir;
  const auto samples = fixture::MakeSine(c.pcm, static_cast<double>(c.frames) / c.pcm.sampleRate);
  // The length went through seconds as a double. This makes sure that it came back as the exact
  // number of frames, on which the sizes below rest.
  ASSERT_EQ(samples.size(), c.frames * c.pcm.channels);
  bool rf64 = false;
  ASSERT_TRUE(WriteThroughWriter(dir / "x.wav", c.pcm, samples, c.riffLimit, &rf64));
  EXPECT_EQ(rf64, c.rf64);

  const std::vector<uint8_t> bytes = fixture::ReadBytes(dir / "x.wav");
  // Leaves out the pad byte: 1001 mono frames of 24 bits are 3003 bytes, the file gets one more,
  // and the header must still say 3003.
  const size_t dataBytes = samples.size() * c.pcm.bits / 8;
  EXPECT_EQ(bytes.size() % 2, 0u) << "an odd data chunk is padded";
  EXPECT_EQ(std::memcmp(bytes.data(), c.rf64 ? "RF64" : "RIFF", 4), 0);
  // Both forms have a chunk at the same place, JUNK in a RIFF file and ds64 in an RF64 one, so the
  // samples need not move when the writer switches.
  EXPECT_EQ(std::memcmp(bytes.data() + 12, c.rf64 ? "ds64" : "JUNK", 4), 0);
  if (c.rf64) {
    // RF64 fills the 32-bit size with ones and keeps the real sizes in ds64. After that chunk's id
    // and length at 12 and 16 come the file size less 8 bytes at 20, the data size at 28 and the
    // frame count at 36.
    EXPECT_EQ(Le32(bytes, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le64(bytes, 20), bytes.size() - 8);
    EXPECT_EQ(Le64(bytes, 28), dataBytes);
    EXPECT_EQ(Le64(bytes, 36), c.frames);
  } else {
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
  }

  // The program's own header reader, the test's reader and FFmpeg agree.
  std::FILE* f = std::fopen((dir / "x.wav").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  WavLayout layout;
  // An EXPECT rather than an ASSERT, so the file is closed even when the header is refused.
  EXPECT_EQ(ReadWavLayout(f, bytes.size(), layout), WavHeaderError::None);
  std::fclose(f);
  EXPECT_EQ(layout.dataBytes, dataBytes);
  EXPECT_EQ(layout.channels, c.pcm.channels);
  const auto wav = fixture::ReadWav(dir / "x.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->samples, samples);
  const auto decoded = fixture::DecodeWithMediaLayer(dir / "x.wav");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->samples, samples);
}

// 500 mono frames of 16 bits are 1000 bytes, which with 82 of header make a file of 1082 and a
// counted size of 1074. A limit of 1075 keeps RIFF and one of 1074 turns to RF64, so the switch
// comes as soon as the count reaches the limit. The six-channel case holds 54018 bytes against a
// limit of 4096 and switches after several blocks.
INSTANTIATE_TEST_SUITE_P(
    Cases, WavWriterCase,
    testing::Values(WriterCase{"Riff", {44100, 2, 16}, 4410, kRiffSizeLimit, false},
                    // The limit counts the whole file but 8 bytes: 64 of header, 18 of format.
                    WriterCase{"AtTheLimitStaysRiff", {8000, 1, 16}, 500, 64 + 18 + 1000 - 8 + 1, false},
                    WriterCase{"OneByteOverTurnsRf64", {8000, 1, 16}, 500, 64 + 18 + 1000 - 8, true},
                    WriterCase{"Rf64SixChannels24Bit", {48000, 6, 24}, 3001, 4096, true},
                    WriterCase{"Rf64OddDataPadded", {11025, 1, 24}, 1001, 512, true}),
    [](const testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

// The link leads to an existing file, which a writer that followed it would overwrite. The seven
// bytes of "keep me" must still be there, and the error must name the refused path.
TEST(WavWriter, RefusesALinkAtItsPath) {
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::WriteText(dir / "victim", "keep me"));
  fs::create_symlink(dir / "victim", dir / "x.wav");
  WavWriter writer;
  EXPECT_FALSE(writer.Begin(dir / "x.wav", PcmFormatBlock(2, 44100, 16)));
  EXPECT_NE(writer.Error().find("x.wav"), std::string::npos);
  EXPECT_EQ(fixture::ReadBytes(dir / "victim").size(), 7u);
}

// Every second stage reads an RF64 intermediate file back whole.
TEST(WavWriter, SecondStagesReadRf64Back) {
  fixture::TempDir dir;
  const fixture::PcmFormat pcm{22050, 2, 16};
  const auto samples = fixture::MakeSine(pcm, 0.5);
  fixture::StageSetup stage;
  stage.intermediatePath = dir / "intermediate.wav";
  bool rf64 = false;
  // Half a second here is 11025 frames of 4 bytes, 44100 in all, far beyond the limit of 4096.
  ASSERT_TRUE(WriteThroughWriter(stage.intermediatePath, pcm, samples, 4096, &rf64));
  ASSERT_TRUE(rf64);

  FileEntry entry;
  // This source is never made, so the encode can succeed only by reading the intermediate file.
  entry.path = dir / "source.wav";
  entry.duration = 0.5;
  stage.encoder.target = AudioFormat::Flac;
  std::string reason;
  ASSERT_TRUE(EncodeStage(fixture::JobFor(stage, entry)).Transcode(dir / "out.flac", reason)) << reason;
  const auto flac = fixture::DecodeWithMediaLayer(dir / "out.flac");
  ASSERT_TRUE(flac);
  // FLAC loses nothing, so the samples must match one by one. Vorbis is lossy, so further down
  // only their number is compared.
  EXPECT_EQ(flac->samples, samples);

  OggCodecJob job;
  ASSERT_TRUE(EncodeWavToOgg(job, stage.intermediatePath, dir / "out.ogg", kOggOutputChannels, 0.5f, "", nullptr))
      << job.message;
  OggCodecJob back;
  ASSERT_TRUE(DecodeOggToWav(back, dir / "out.ogg", dir / "back.wav", nullptr)) << back.message;
  const auto ogg = fixture::ReadWav(dir / "back.wav");
  ASSERT_TRUE(ogg);
  EXPECT_EQ(ogg->samples.size(), samples.size());
}

struct DecodeCase {
  const char* name;
  fixture::PcmFormat pcm;
  size_t frames;          // what the file holds
  double probedSeconds;   // what the entry says
  bool cancelled;         // cancel asked before the decode starts
};

class WavDecoderCase : public testing::TestWithParam<DecodeCase> {};

TEST_P(WavDecoderCase, WritesTheWholeStream) {
  const DecodeCase& c = GetParam();
  fixture::TempDir dir;
  fixture::StageSetup stage;
  stage.intermediatePath = dir / "output.wav";
  // An older, longer intermediate file is truncated, never appended to.
  fixture::WriteBytes(stage.intermediatePath, std::vector<uint8_t>(3'000'000, 0xAB));
  // Set before the stage is built, so the decode meets the request at its very start.
  if (c.cancelled) stage.runState = RunState::CancelRequested;

  auto samples = fixture::MakeSine(c.pcm, 1.0);
  // Cuts the one-second sine or extends it with a constant. The value is not zero, so a tail that
  // was lost and filled with silence would not pass.
  samples.resize(c.frames * c.pcm.channels, 1234);
  ASSERT_TRUE(fixture::WriteWav(dir / "source.wav", c.pcm, samples));
  FileEntry entry;
  entry.path = dir / "source.wav";
  entry.duration = c.probedSeconds;

  std::string reason;
  ASSERT_TRUE(DecodeStage(fixture::JobFor(stage, entry)).DecodeToWav(reason)) << reason;
  const auto wav = fixture::ReadWav(stage.intermediatePath);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->pcm.sampleRate, c.pcm.sampleRate);
  EXPECT_EQ(wav->pcm.channels, c.pcm.channels);
  // A cancel is no failure here: DecodeToWav still returns true and leaves a valid WAV with the
  // right format and no samples.
  if (c.cancelled) {
    EXPECT_TRUE(wav->samples.empty());
  } else {
    EXPECT_EQ(wav->samples, samples);
  }
}

// In the first case 45251 frames at 44100 Hz last about 1.0261 seconds. Stopping at the whole
// millisecond, 1.026, would lose the last frames, and stopping at the probed 1.0 would lose 1151.
// The probe that is too short would give 10000 of 20001 frames, the one that is too long 22050
// where 5000 exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, WavDecoderCase,
    testing::Values(
        // A tail past a whole millisecond is kept, whatever the probe rounded.
        DecodeCase{"TailPastAMillisecond", {44100, 2, 16}, 44100 + 1151, 1.0, false},
        DecodeCase{"TenSamples", {44100, 2, 16}, 10, 0.0, false},
        // The stream, not the probe, says how long it is.
        DecodeCase{"ProbeShorterThanStream", {20000, 1, 24}, 20001, 0.5, false},
        DecodeCase{"ProbeLongerThanStream", {11025, 1, 16}, 5000, 2.0, false},
        DecodeCase{"CancelBeforeStart", {44100, 2, 16}, 4410, 0.1, true}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// The name ends in .wav but the content is text, so the refusal has to come from reading the file.
// The reason names the source, and no intermediate file is left for a later stage to pick up.
TEST(DecodeStage, UnreadableSourceFailsWithAReasonAndNoFile) {
  fixture::TempDir dir;
  fixture::StageSetup stage;
  stage.intermediatePath = dir / "output.wav";
  fixture::WriteText(dir / "notes.wav", "not audio at all");
  FileEntry entry;
  entry.path = dir / "notes.wav";
  entry.duration = 1.0;
  std::string reason;
  EXPECT_FALSE(DecodeStage(fixture::JobFor(stage, entry)).DecodeToWav(reason));
  EXPECT_NE(reason.find("notes.wav"), std::string::npos) << reason;
  EXPECT_FALSE(fs::exists(stage.intermediatePath));
}

}  // namespace

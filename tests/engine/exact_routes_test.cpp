// Sources of odd rates, channel counts, widths and lengths through every
// route: lossless targets give back the decoded source sample for sample,
// lossy ones its length by the codec's rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codecs/ogg_codec_job.h"
#include "codecs/ogg_vorbis_decoder.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "support/le_bytes.h"
#include "support/media_fixture.h"
#include "support/run_fixture.h"

namespace fs = std::filesystem;

namespace {

enum class Kind { Wav, FloatWav, Flac, Alac };

struct Source {
  const char* name;
  Kind kind;
  fixture::PcmFormat pcm;  // bits 32 with Kind::FloatWav: 32-bit float
  size_t tail;             // frames past a quarter second
};

const Source kSources[] = {
    {"Wav4000Mono16Tail1", Kind::Wav, {4000, 1, 16}, 1},
    {"Wav11025Stereo24Tail577", Kind::Wav, {11025, 2, 24}, 577},
    {"Wav20000Six16Tail1151", Kind::Wav, {20000, 6, 16}, 1151},
    {"Wav88200Stereo32Tail37", Kind::Wav, {88200, 2, 32}, 37},
    {"FloatWav44100StereoTail1000", Kind::FloatWav, {44100, 2, 32}, 1000},
    {"Flac20000Mono16Tail1151", Kind::Flac, {20000, 1, 16}, 1151},
    {"Flac88200Six24Tail3", Kind::Flac, {88200, 6, 24}, 3},
    {"Alac11025Stereo16Tail777", Kind::Alac, {11025, 2, 16}, 777},
};

const AudioFormat kTargets[] = {AudioFormat::Flac, AudioFormat::Alac, AudioFormat::Wav,
                                AudioFormat::Aac,  AudioFormat::Mp3,  AudioFormat::Ogg};

std::string Extension(Kind kind) {
  switch (kind) {
    case Kind::Flac: return "flac";
    case Kind::Alac: return "m4a";
    default: return "wav";
  }
}

bool MakeSource(const Source& source, const fs::path& path, std::string* error) {
  const size_t frames = source.pcm.sampleRate / 4 + source.tail;
  auto samples = fixture::MakeSine(source.pcm, 1.0);
  samples.resize(frames * source.pcm.channels);
  switch (source.kind) {
    case Kind::Wav: return fixture::WriteWav(path, source.pcm, samples);
    case Kind::FloatWav: return fixture::WriteFloatWav(path, source.pcm, samples);
    case Kind::Flac:
    case Kind::Alac: {
      media::MediaType type;
      type.majorType = media::MajorType::Audio;
      type.subtype = source.kind == Kind::Flac ? media::Subtype::Flac : media::Subtype::Alac;
      type.SetUInt32(media::Attribute::SamplesPerSecond, source.pcm.sampleRate);
      type.SetUInt32(media::Attribute::NumChannels, source.pcm.channels);
      type.SetUInt32(media::Attribute::BitsPerSample, source.pcm.bits);
      return fixture::EncodeWithMediaLayer(source.pcm, samples, type, path, error);
    }
  }
  return false;
}

struct RouteCase {
  std::string name;
  Source source;
  AudioFormat target;
};

class ExactRoutes : public fixture::RunFixture, public testing::WithParamInterface<RouteCase> {};

TEST_P(ExactRoutes, KeepTheSourcesAudioAndLength) {
  const RouteCase& c = GetParam();
  const fs::path source = dir_ / ("Song." + Extension(c.source.kind));
  std::string error;
  ASSERT_TRUE(MakeSource(c.source, source, &error)) << error;
  const auto in = fixture::DecodeWithMediaLayer(source, &error);
  ASSERT_TRUE(in) << error;
  const size_t frames = c.source.pcm.sampleRate / 4 + c.source.tail;
  ASSERT_EQ(in->frames(), frames) << "the source itself";

  settings_.exportFormat = ToInt(c.target);
  std::shared_ptr<FileEntry> row = AddFile(source);
  ASSERT_TRUE(row);
  RunRows({row});
  ASSERT_EQ(row->state, EntryState::Done);
  const fs::path output = outDir() / ("Song." + std::string(OutputExtension(c.target)));

  if (c.target == AudioFormat::Ogg) {
    // Vorbis keeps the rate and makes two channels of any count, to the sample.
    OggCodecJob job;
    ASSERT_TRUE(DecodeOggToWav(job, output, dir_ / "back.wav", nullptr)) << job.message;
    const auto back = fixture::ReadWav(dir_ / "back.wav");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pcm.sampleRate, c.source.pcm.sampleRate);
    EXPECT_EQ(back->pcm.channels, 2u);
    EXPECT_EQ(back->samples.size() / 2, frames);
    return;
  }
  const auto out = fixture::DecodeWithMediaLayer(output, &error);
  ASSERT_TRUE(out) << error;
  if (c.target == AudioFormat::Aac || c.target == AudioFormat::Mp3) {
    EXPECT_EQ(out->pcm.sampleRate, 44100u);
    EXPECT_EQ(out->pcm.channels, 2u);
    // Resampled to 44100 Hz: the same time, to a couple of frames of the
    // resampler's rounding.
    const double expected = static_cast<double>(frames) * 44100 / c.source.pcm.sampleRate;
    EXPECT_NEAR(static_cast<double>(out->frames()), expected, 2.0);
    return;
  }
  // Lossless: rate, channels, width (16 or 24) and every sample.
  EXPECT_EQ(out->pcm.sampleRate, in->pcm.sampleRate);
  EXPECT_EQ(out->pcm.channels, in->pcm.channels);
  EXPECT_EQ(out->pcm.bits, in->pcm.bits);
  EXPECT_EQ(out->frames(), frames);
  EXPECT_TRUE(out->samples == in->samples);
}

std::vector<RouteCase> AllRoutes() {
  std::vector<RouteCase> cases;
  for (const Source& source : kSources) {
    for (AudioFormat target : kTargets) {
      cases.push_back({std::string(source.name) + "To" + std::string(FormatInfo(target).shortName), source, target});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Routes, ExactRoutes, testing::ValuesIn(AllRoutes()),
                         [](const testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

// What a target cannot hold fails the row and writes no output.
class UnfitTargets : public fixture::RunFixture {};

TEST_F(UnfitTargets, TenChannelsFailOnFlacAndAlacButNotWav) {
  const fixture::PcmFormat pcm{48000, 10, 16};
  ASSERT_TRUE(fixture::WriteWav(dir_ / "Ten.wav", pcm, fixture::MakeSine(pcm, 0.1)));
  for (AudioFormat target : {AudioFormat::Flac, AudioFormat::Alac}) {
    settings_.exportFormat = ToInt(target);
    std::shared_ptr<FileEntry> row = AddFile(dir_ / "Ten.wav");
    ASSERT_TRUE(row);
    RunRows({row});
    EXPECT_NE(row->state, EntryState::Done) << FormatInfo(target).shortName;
    EXPECT_FALSE(fs::exists(outDir() / ("Ten." + std::string(OutputExtension(target)))));
  }
  settings_.exportFormat = ToInt(AudioFormat::Wav);
  std::shared_ptr<FileEntry> row = AddFile(dir_ / "Ten.wav");
  RunRows({row});
  EXPECT_EQ(row->state, EntryState::Done);
  const auto wav = fixture::ReadWav(outDir() / "Ten.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->pcm.channels, 10u);
}

}  // namespace

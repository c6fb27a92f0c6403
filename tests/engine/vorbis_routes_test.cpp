// The Ogg Vorbis routes through the worker: any source to OGG, Ogg Vorbis
// sources to every target, each stage reporting its own share of the row.

#include <gtest/gtest.h>

#include "app/settings.h"
#include "codecs/ogg_codec_job.h"
#include "codecs/ogg_vorbis_encoder.h"
#include "engine/run_conversion.h"
#include "engine/progress.h"
#include "engine/stages.h"
#include "probe/file_entry.h"
#include "support/media_fixture.h"
#include "support/recording_events.h"
#include "support/stage_fixture.h"
#include "support/run_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

class VorbisRoutes : public fixture::RunFixture {
 protected:
  std::shared_ptr<FileEntry> Entry(const fs::path& path, SourceDecoder decoder, double seconds) {
    auto entry = std::make_shared<FileEntry>();
    entry->path = path;
    entry->name = path.stem().string();
    entry->duration = seconds;
    entry->decoder = decoder;
    return entry;
  }

  fs::path MakeWav(const std::string& name, double seconds, uint16_t channels = 2) {
    const fixture::PcmFormat pcm{44100, channels, 16};
    const fs::path path = dir_ / (name + ".wav");
    fixture::WriteWav(path, pcm, fixture::MakeSine(pcm, seconds));
    return path;
  }

  fs::path MakeOgg(const std::string& name, double seconds) {
    const fs::path wav = MakeWav(name + "-source", seconds);
    const fs::path ogg = dir_ / (name + ".ogg");
    OggCodecJob job;
    EXPECT_TRUE(EncodeWavToOgg(job, wav, ogg, 2, 0.4f, "", nullptr)) << job.message;
    return ogg;
  }
};

TEST_F(VorbisRoutes, WavSourceToOgg) {
  auto row = Entry(MakeWav("Tone", 2.0, 1), SourceDecoder::MediaLayer, 2.0);
  settings_.exportFormat = ToInt(AudioFormat::Ogg);
  settings_.oggQuality = 3;
  RunRows({row});

  EXPECT_EQ(row->state, EntryState::Done);
  EXPECT_TRUE(view_.Errors().empty());
  const auto decoded = fixture::DecodeWithMediaLayer(dir_ / "out" / "Tone.ogg");
  ASSERT_TRUE(decoded);
  EXPECT_NEAR(decoded->seconds(), 2.0, 0.001);
  EXPECT_EQ(decoded->pcm.channels, 2u);  // the encoder always writes stereo
}

TEST_F(VorbisRoutes, OggSourceToEveryTarget) {
  const fs::path ogg = MakeOgg("Song", 1.5);
  for (AudioFormat target : {AudioFormat::Flac, AudioFormat::Mp3, AudioFormat::Wav, AudioFormat::Ogg}) {
    SCOPED_TRACE(ToInt(target));
    RecordingEvents view;
    events_ = &view;
    auto row = Entry(ogg, SourceDecoder::Vorbis, 1.5);
    settings_.exportFormat = ToInt(target);
    RunRows({row});
    EXPECT_EQ(row->state, EntryState::Done);
    EXPECT_TRUE(view.Errors().empty());
    const fs::path output = dir_ / "out" / ("Song." + std::string(OutputExtension(target)));
    const auto decoded = fixture::DecodeWithMediaLayer(output);
    ASSERT_TRUE(decoded);
    EXPECT_NEAR(decoded->seconds(), 1.5, 0.001);
  }
}

TEST_F(VorbisRoutes, BrokenOggSourceFailsTheRow) {
  const fs::path fake = dir_ / "Fake.ogg";
  fixture::WriteText(fake, "OggS but not really an Ogg stream at all");
  auto row = Entry(fake, SourceDecoder::Vorbis, 1.0);
  settings_.exportFormat = ToInt(AudioFormat::Wav);
  RunRows({row});
  EXPECT_EQ(row->state, EntryState::Failed);
  // The decoder's own words reach the box, after the file's name.
  EXPECT_EQ(view_.Errors(), std::vector<std::string>{"error: unable to encode file\n" + fake.string() +
                                                     ": Input does not appear to be an Ogg bitstream! Aborting!"});
}

// The decoder fills the first half of the row's scale, the encoder the
// second; each starts at its own beginning and stays inside its half.
TEST_F(VorbisRoutes, StagesReportTheirOwnHalfOfTheRow) {
  auto row = Entry(MakeOgg("Long", 3.0), SourceDecoder::Vorbis, 3.0);
  fixture::StageSetup stage;
  stage.encoder.target = AudioFormat::Ogg;
  stage.intermediatePath = dir_ / "row.wav";
  fixture::RecordingSink decodeSink;
  std::string reason;
  ASSERT_TRUE(FindFirstStage(SourceDecoder::Vorbis)(fixture::JobFor(stage, *row, &decodeSink), reason)) << reason;
  fixture::RecordingSink encodeSink;
  ASSERT_TRUE(FindSecondStage(AudioFormat::Ogg).run(fixture::JobFor(stage, *row, &encodeSink), dir_ / "o.ogg", reason))
      << reason;

  const std::vector<uint32_t> decoded = decodeSink.positions();
  const std::vector<uint32_t> encoded = encodeSink.positions();
  ASSERT_FALSE(decoded.empty());
  ASSERT_FALSE(encoded.empty());
  EXPECT_EQ(decoded.front(), 0u);
  EXPECT_EQ(encoded.front(), kFirstStageEnd);
  for (uint32_t p : decoded) EXPECT_LE(p, kFirstStageEnd);
  for (uint32_t p : encoded) EXPECT_TRUE(p >= kFirstStageEnd && p <= kFileScale) << p;
}

}  // namespace

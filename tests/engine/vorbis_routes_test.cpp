// The Ogg Vorbis routes through the worker: any source to OGG, Ogg Vorbis
// sources to every target, with the 500 ms progress timer around each call.

#include <gtest/gtest.h>

#include "app/converter_context.h"
#include "codecs/ogg_codec_job.h"
#include "codecs/ogg_vorbis_encoder.h"
#include "engine/conversion_thread.h"
#include "engine/progress.h"
#include "engine/vorbis_timer.h"
#include "probe/file_entry.h"
#include "support/media_fixture.h"
#include "support/recording_view.h"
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
    entry->context = &context_;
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
    EXPECT_TRUE(EncodeWavToOgg(job, wav, ogg, 2, 0.4f, "", &OnCodecMessage)) << job.message;
    return ogg;
  }
};

TEST_F(VorbisRoutes, WavSourceToOgg) {
  auto row = Entry(MakeWav("Tone", 2.0, 1), SourceDecoder::MediaFoundation, 2.0);
  context_.exportFormat = ToInt(AudioFormat::Ogg);
  context_.oggQuality = 3;
  ConversionThread(context_, {row});

  EXPECT_EQ(row->state, EntryState::Done);
  EXPECT_TRUE(view_.Errors().empty());
  const auto decoded = fixture::DecodeWithMediaLayer(dir_ / "out" / "Tone.ogg");
  ASSERT_TRUE(decoded);
  EXPECT_NEAR(decoded->seconds(), 2.0, 0.001);
  EXPECT_EQ(decoded->pcm.channels, 2u);  // the encoder always writes stereo
  // The timer runs only around the Vorbis call.
  EXPECT_EQ(view_.EventsOf("timerOn"), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(view_.EventsOf("timerOff"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(VorbisRoutes, OggSourceToEveryTarget) {
  const fs::path ogg = MakeOgg("Song", 1.5);
  for (AudioFormat target : {AudioFormat::Flac, AudioFormat::Mp3, AudioFormat::Wav, AudioFormat::Ogg}) {
    SCOPED_TRACE(ToInt(target));
    RecordingView view;
    context_.view = &view;
    auto row = Entry(ogg, SourceDecoder::Vorbis, 1.5);
    context_.exportFormat = ToInt(target);
    ConversionThread(context_, {row});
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
  context_.exportFormat = ToInt(AudioFormat::Wav);
  ConversionThread(context_, {row});
  EXPECT_EQ(row->state, EntryState::Failed);
  // The decoder's own words reach the box, after the file's name.
  EXPECT_EQ(view_.Errors(), std::vector<std::string>{"error: unable to encode file\n" + fake.string() +
                                                     ": Input does not appear to be an Ogg bitstream! Aborting!"});
}

TEST_F(VorbisRoutes, TimerTickPublishesStageProgress) {
  FileEntry entry;
  entry.duration = 10;
  context_.totalSeconds = 10;
  {
    VorbisTimerWindow window(context_, entry);
    EXPECT_EQ(OggStageProgress, 0u);
    OggStageProgress = 250;  // half of the stage
    entry.state = EntryState::Decoding;
    context_.progressDue = true;
    OnVorbisProgressTick(context_);
    EXPECT_EQ(context_.filePosition, 250u);
    EXPECT_EQ(view_.Last("filePercent"), "25%");

    entry.state = EntryState::Encoding;
    OnVorbisProgressTick(context_);  // no clock tick since: nothing shown
    EXPECT_EQ(context_.filePosition, 750u);
    EXPECT_EQ(view_.Last("filePercent"), "25%");
    context_.progressDue = true;
    OnVorbisProgressTick(context_);
    EXPECT_EQ(view_.Last("filePercent"), "75%");
  }
  EXPECT_EQ(timedEntry.load(), nullptr);
}

}  // namespace

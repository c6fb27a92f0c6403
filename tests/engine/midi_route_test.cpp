// MIDI sources through the worker, rendered with a SoundFont the test builds.

#include <gtest/gtest.h>

#include "app/settings.h"
#include "codecs/media_layer.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/midi_writer.h"
#include "support/recording_events.h"
#include "support/run_fixture.h"
#include "support/soundfont_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kDivision = 480;
constexpr uint32_t kTempo = 500000;  // 120 beats per minute

class MidiRoute : public fixture::RunFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture::sf2::Write(dir_ / "tiny.sf2"));
    settings_.soundFontPath = (dir_ / "tiny.sf2").string();

    // A one-second chord on a melody channel and a note on the drum channel;
    // the track ends a second after the last note.
    fixture::smf::Song song;
    song.division = kDivision;
    fixture::smf::Track track;
    track.Tempo(0, kTempo);
    track.Note(0, 60, 100, 0, 2 * kDivision);
    track.Note(0, 64, 100, 0, 2 * kDivision);
    track.Note(9, 38, 100, kDivision, kDivision);
    track.endTick = 4 * kDivision;
    song.tracks.push_back(track);
    ASSERT_TRUE(fixture::smf::Write(dir_ / "Tune.mid", song));
  }

  std::shared_ptr<FileEntry> Tune() {
    std::shared_ptr<FileEntry> entry = AddFile(dir_ / "Tune.mid");
    EXPECT_TRUE(entry);
    return entry;
  }
};

TEST_F(MidiRoute, RendersToMp3AndOgg) {
  for (AudioFormat target : {AudioFormat::Mp3, AudioFormat::Ogg}) {
    SCOPED_TRACE(ToInt(target));
    auto row = Tune();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->decoder, SourceDecoder::Midi);
    EXPECT_NEAR(row->duration, 1.0, 0.01);  // the end of the last note
    settings_.exportFormat = ToInt(target);
    RunRows({row});
    EXPECT_EQ(row->state, EntryState::Done);
    EXPECT_TRUE(view_.Errors().empty());

    const fs::path output = dir_ / "out" / ("Tune." + std::string(OutputExtension(target)));
    auto reader = media::SourceReader::Open(output);
    ASSERT_TRUE(reader);
    // The song plus the synthesizer's release tail.
    const double seconds = static_cast<double>(reader->Duration().value_or(0)) / media::kTicksPerSecond;
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 5.0);
  }
}

TEST_F(MidiRoute, SoundFontThatDoesNotLoadFailsTheRow) {
  fixture::WriteText(dir_ / "bad.sf2", "RIFF but no SoundFont");
  settings_.soundFontPath = (dir_ / "bad.sf2").string();
  auto row = Tune();
  ASSERT_TRUE(row);
  settings_.exportFormat = ToInt(AudioFormat::Wav);
  RunRows({row});
  EXPECT_EQ(row->state, EntryState::Failed);
  EXPECT_EQ(view_.Last("reason"), "Tune: cannot load the SoundFont " + (dir_ / "bad.sf2").string());
  EXPECT_FALSE(fs::exists(dir_ / "out" / "Tune.wav"));
}

}  // namespace

#include "codecs/midi_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/known_folders.h"
#include "codecs/soundfont.h"
#include "engine/progress.h"
#include "probe/file_entry.h"
#include "support/midi_writer.h"
#include "support/stage_fixture.h"
#include "support/soundfont_fixture.h"
#include "support/wav_fixture.h"
#include "codecs/midi_track_merge.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kTempo = 500000;  // 120 beats per minute: a quarter note is 0.5 s
constexpr uint16_t kDivision = 480;
constexpr double kPlayerGraceSeconds = 2.0;

// fluidsynth's audio.period-size: the file renderer writes blocks of it.
int RenderBlockFrames(fluid_settings_t* settings) {
  int frames = 0;
  fluid_settings_getint(settings, "audio.period-size", &frames);
  return frames;
}

// Every shown file position, as numbers.
double Rms(const std::vector<int32_t>& samples, size_t from, size_t to) {
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// One note of A4 on channel 0 for `noteTicks`, the track ending at `endTicks`.
fixture::smf::Song OneNote(uint32_t noteTicks, uint32_t endTicks, uint16_t division = kDivision) {
  fixture::smf::Song song;
  song.division = division;
  fixture::smf::Track track;
  track.Tempo(0, kTempo);
  track.Note(0, 69, 100, 0, noteTicks);
  track.endTick = endTicks;
  song.tracks.push_back(track);
  return song;
}

class MidiRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    // The intermediate file lives in the settings folder, as the dialog sets it.
    if (const char* old = std::getenv("XDG_DATA_HOME")) oldDataHome_ = old;
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    stage_.intermediatePath = ExpectedWavPath();
    // Non-ASCII names: fluidsynth must get the paths' own bytes.
    soundFont_ = dir_ / "Klänge 音色.sf2";
    ASSERT_TRUE(fixture::sf2::Write(soundFont_));
    stage_.soundFontPath = soundFont_.string();
    sink_.onReport = [this](uint32_t) {
      if (onReport_) onReport_();
    };
    stage_.runState = RunState::Running;
    entry_.decoder = SourceDecoder::Midi;
  }
  void TearDown() override {
    if (oldDataHome_) {
      setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }

  void UseMidi(const std::string& name, const std::vector<uint8_t>& bytes, double seconds) {
    entry_.path = dir_ / name;
    ASSERT_TRUE(fixture::WriteBytes(entry_.path, bytes));
    entry_.duration = seconds;
  }

  StageJob Job(SoundFontCache* cache = nullptr) {
    StageJob job = fixture::JobFor(stage_, entry_, &sink_);
    job.soundFonts = cache;
    return job;
  }

  fs::path ExpectedWavPath() const { return dir_.path() / "data" / kSettingsFolderName / "output.wav"; }

  // The intermediate file must be closed and whole: its header sizes agree
  // with the file's length. That holds only once the renderer was deleted.
  std::optional<fixture::WavData> ReadClosedWav() const {
    const fs::path path = ExpectedWavPath();
    std::optional<fixture::WavData> wav = fixture::ReadWav(path);
    if (!wav) return std::nullopt;
    const std::vector<uint8_t> bytes = fixture::ReadBytes(path);
    const uint32_t riffSize = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    EXPECT_EQ(riffSize + 8, bytes.size());
    EXPECT_EQ(wav->dataOffset + wav->dataBytes, bytes.size());
    return wav;
  }

  fixture::TempDir dir_;
  std::optional<std::string> oldDataHome_;
  fs::path soundFont_;
  fixture::StageSetup stage_;
  fixture::RecordingSink sink_;
  std::function<void()> onReport_;  // acts in mid-render
  FileEntry entry_;
};

TEST_F(MidiRendererTest, RendersSixteenBitWavOfTheSongsLengthWithTheNoteInIt) {
  // A one-second note, then one second of rest before the end of the track.
  const fixture::smf::Song song = OneNote(2 * kDivision, 4 * kDivision);
  const double seconds = fixture::smf::Seconds(4 * kDivision, kDivision, kTempo);
  UseMidi("Lied ü 曲.mid", fixture::smf::Build(song), seconds);

  std::string reason;
  ASSERT_TRUE(RunMidiFirstStage(Job(), reason)) << reason;
  EXPECT_EQ(stage_.intermediatePath, ExpectedWavPath());

  const std::optional<fixture::WavData> wav = ReadClosedWav();
  ASSERT_TRUE(wav);
  // What the second stages read: PCM, 16 bits, sizes that match the file.
  EXPECT_EQ(wav->formatTag, 1);
  EXPECT_EQ(wav->pcm.bits, 16);
  EXPECT_EQ(wav->pcm.channels, 2);
  EXPECT_EQ(wav->pcm.sampleRate, kRate);
  EXPECT_EQ(wav->dataOffset + wav->dataBytes, std::filesystem::file_size(ExpectedWavPath()));

  const auto frames = static_cast<int64_t>(wav->samples.size() / 2);
  // fluidsynth's player goes on for two seconds after the last voice ended,
  // so that the reverb dies away.
  const auto expected = static_cast<int64_t>(std::lround((seconds + kPlayerGraceSeconds) * kRate));
  MidiSynth probe = *LoadSoundFont(soundFont_.string());
  const int block = RenderBlockFrames(probe.settings.get());
  ASSERT_GT(block, 0);
  // The player looks at the clock once per block: it sees the end of the
  // track, and later the end of the grace time, each up to two blocks late.
  EXPECT_GE(frames, expected);
  EXPECT_LE(frames, expected + 4 * block) << "expected " << expected << " frames";

  // Loud while the note sounds, near silence well after it ended.
  const double noteRms = Rms(wav->samples, 2 * kRate / 10, 2 * kRate * 9 / 10);
  const double tailRms = Rms(wav->samples, 2 * kRate * 3 / 2, 2 * kRate * 2);
  EXPECT_GT(noteRms, 500.0);
  EXPECT_LT(tailRms * 20, noteRms) << "note " << noteRms << " tail " << tailRms;

  // Progress: first half of the file bar only, rising in steps of more than
  // 1.6, and ending beyond four fifths.
  const std::vector<uint32_t> shown = sink_.positions();
  ASSERT_GE(shown.size(), 10u);
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]);
  EXPECT_LE(shown.back(), kFirstStageEnd);
  EXPECT_GE(shown.back(), 400u);
}

struct EndCase {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;  // the MIDI file; nullptr: none on disk
  bool expected;
  bool playsSomething;  // progress moved
};

class MidiRendererEndTest : public MidiRendererTest, public testing::WithParamInterface<EndCase> {};

TEST_P(MidiRendererEndTest, EndsAsTheRulesSayWithPlayerAndRendererReleased) {
  const EndCase& c = GetParam();
  if (c.bytes) {
    UseMidi("song.mid", c.bytes(), 2.0);
  } else {
    entry_.path = dir_ / "missing.mid";
  }
  std::optional<MidiSynth> synth = LoadSoundFont(soundFont_.string());
  ASSERT_TRUE(synth);
  const StageJob job = Job();
  MidiRenderer renderer(job, synth->settings.get(), synth->synth.get());

  EXPECT_EQ(renderer.RenderMidiToWav(), c.expected);
  EXPECT_EQ(renderer.progress() > 0.0f, c.playsSomething);
  EXPECT_EQ(!sink_.positions().empty(), c.playsSomething);
  EXPECT_TRUE(ReadClosedWav());
}

std::vector<uint8_t> Truncated() {
  std::vector<uint8_t> bytes = fixture::smf::Build(OneNote(2 * kDivision, 4 * kDivision));
  bytes.resize(bytes.size() - 6);  // cut inside the last events
  return bytes;
}

// 24 ticks per quarter: 99 ticks still last about two seconds.
std::vector<uint8_t> Ticks(uint32_t ticks) { return fixture::smf::Build(OneNote(ticks / 2, ticks, 24)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, MidiRendererEndTest,
    testing::Values(
        EndCase{"MissingFile", nullptr, false, false},
        EndCase{"NotMidi", [] { return std::vector<uint8_t>(200, 'x'); }, false, false},
        EndCase{"TruncatedTrack", Truncated, false, false},
        EndCase{"NoEventsZeroTicks", [] { return fixture::smf::Build(OneNote(0, 0)); }, false, false},
        EndCase{"NinetyNineTicks", [] { return Ticks(99); }, false, true},
        EndCase{"HundredTicks", [] { return Ticks(100); }, true, true}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

TEST_F(MidiRendererTest, NoteNeverReleasedIsCutAfterTheLongestTail) {
  fixture::smf::Track track;
  track.events.push_back({0, {0x90, 69, 100}});  // no note-off: the looped sine sounds on
  track.endTick = kDivision;                      // half a second
  fixture::smf::Song song;
  song.tracks.push_back(track);
  UseMidi("hanging.mid", fixture::smf::Build(song), 0.5);

  std::string reason;
  ASSERT_TRUE(RunMidiFirstStage(Job(), reason)) << reason;
  const std::optional<fixture::WavData> wav = ReadClosedWav();
  ASSERT_TRUE(wav);
  const auto frames = static_cast<double>(wav->samples.size() / 2);
  EXPECT_NEAR(frames, (0.5 + kMidiMaxTailSeconds) * kRate, 0.01 * kRate);
  // Still sounding when cut: the limit ended it, not the note.
  EXPECT_GT(Rms(wav->samples, wav->samples.size() - kRate / 5, wav->samples.size()), 500.0);
}

TEST_F(MidiRendererTest, CancelEndsFalseAndTheSynthRendersAgainAfterwards) {
  const fixture::smf::Song song = OneNote(8 * kDivision, 8 * kDivision);  // four seconds
  UseMidi("long.mid", fixture::smf::Build(song), 4.0);
  std::optional<MidiSynth> synth = LoadSoundFont(soundFont_.string());
  ASSERT_TRUE(synth);

  onReport_ = [this] { stage_.runState = RunState::CancelRequested; };
  const StageJob job = Job();
  MidiRenderer renderer(job, synth->settings.get(), synth->synth.get());
  EXPECT_FALSE(renderer.RenderMidiToWav());
  ASSERT_EQ(sink_.positions().size(), 1u);  // stopped right after the first report
  std::optional<fixture::WavData> wav = ReadClosedWav();
  ASSERT_TRUE(wav);
  EXPECT_LT(wav->samples.size() / 2, kRate / 2);

  // The cancelled call left nothing behind on the synthesizer: neither a
  // player ticking nor its note sounding on (which would hold the next file's
  // end open until the tail limit). A note on another key, one second, then
  // the track ends at two seconds.
  onReport_ = nullptr;
  stage_.runState = RunState::Running;
  fixture::smf::Song other;
  other.tracks.emplace_back();
  other.tracks.back().Note(0, 60, 100, 0, 2 * kDivision);
  other.tracks.back().endTick = 4 * kDivision;
  UseMidi("other.mid", fixture::smf::Build(other), 2.0);
  EXPECT_TRUE(renderer.RenderMidiToWav());
  wav = ReadClosedWav();
  ASSERT_TRUE(wav);
  const double seconds = static_cast<double>(wav->samples.size() / 2) / kRate;
  EXPECT_NEAR(seconds, 2.0 + kPlayerGraceSeconds, 0.01);
}

// fluidsynth's player loads 128 tracks at most: a file of 130 plays whole,
// its tracks merged into one.
TEST_F(MidiRendererTest, MoreThan128TracksRenderWhole) {
  fixture::smf::Song song;
  song.division = kDivision;
  song.tracks.resize(130);
  song.tracks[0].Tempo(0, kTempo);
  // The only note is on the last track: dropped tracks would leave silence.
  song.tracks[129].Note(0, 69, 100, 0, 2 * kDivision);
  song.tracks[129].endTick = 4 * kDivision;
  const std::vector<uint8_t> bytes = fixture::smf::Build(song);
  ASSERT_EQ(CountMidiTracks(bytes), std::optional<size_t>(130));
  UseMidi("many.mid", bytes, 2.0);

  std::string reason;
  ASSERT_TRUE(RunMidiFirstStage(Job(), reason)) << reason;
  const std::optional<fixture::WavData> wav = ReadClosedWav();
  ASSERT_TRUE(wav);
  const double seconds = static_cast<double>(wav->samples.size() / 2) / kRate;
  EXPECT_NEAR(seconds, 2.0 + kPlayerGraceSeconds, 0.05);
  EXPECT_GT(Rms(wav->samples, 2 * kRate / 10, 2 * kRate * 9 / 10), 500.0);
}

// A file whose last event lies twelve hours on renders the notes the reader
// timed and the release tail, not twelve hours of silence.
TEST_F(MidiRendererTest, ClaimedHoursStopAtTheTimedNotesAndTail) {
  fixture::smf::Song song = OneNote(kDivision, kDivision);  // half a second
  constexpr uint32_t kTwelveHours = 12 * 3600 * 2 * kDivision;
  song.tracks[0].events.push_back({kTwelveHours, {0xFF, 0x01, 0x01, 'x'}});
  UseMidi("claims.mid", fixture::smf::Build(song), 0.5);

  std::string reason;
  ASSERT_TRUE(RunMidiFirstStage(Job(), reason)) << reason;
  const std::optional<fixture::WavData> wav = ReadClosedWav();
  ASSERT_TRUE(wav);
  EXPECT_EQ(static_cast<uint64_t>(wav->samples.size() / 2), MidiRenderer::FrameBound(0.5, kRate));
}

}  // namespace

namespace {

// A lane loads its SoundFont once and lends it to each row's own
// synthesizer: every row renders exactly what a SoundFont loaded for that
// row alone renders, also after an earlier row on the same SoundFont, and a
// SoundFont chosen meanwhile is loaded for the next row.
TEST_F(MidiRendererTest, ALanesSoundFontIsLoadedOnceAndRendersAsAFreshOne) {
  const fixture::smf::Song song = OneNote(2 * kDivision, 3 * kDivision);
  UseMidi("one.mid", fixture::smf::Build(song), fixture::smf::Seconds(3 * kDivision, kDivision, kTempo));

  std::string reason;
  ASSERT_TRUE(RunMidiFirstStage(Job(), reason)) << reason;
  const std::vector<uint8_t> alone = fixture::ReadBytes(ExpectedWavPath());

  SoundFontCache cache;
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(RunMidiFirstStage(Job(&cache), reason)) << reason;
    EXPECT_EQ(fixture::ReadBytes(ExpectedWavPath()), alone);
  }
  EXPECT_EQ(cache.loads(), 1);

  const fs::path other = dir_ / "other.sf2";
  ASSERT_TRUE(fixture::sf2::Write(other));
  stage_.soundFontPath = other.string();
  ASSERT_TRUE(RunMidiFirstStage(Job(&cache), reason)) << reason;
  EXPECT_EQ(cache.loads(), 2);

  stage_.soundFontPath = (dir_ / "missing.sf2").string();
  EXPECT_FALSE(RunMidiFirstStage(Job(&cache), reason));
  EXPECT_NE(reason.find("missing.sf2"), std::string::npos) << reason;
}

}  // namespace

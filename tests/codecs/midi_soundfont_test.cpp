#include "codecs/soundfont.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app/settings.h"
#include "app/known_folders.h"
#include "codecs/midi_renderer.h"
#include "probe/file_entry.h"
#include "support/midi_writer.h"
#include "support/soundfont_fixture.h"
#include "support/wav_fixture.h"
#include "support/stage_fixture.h"

namespace fs = std::filesystem;

namespace {

struct LoadCase {
  const char* name;
  // Makes the file (or not) in `dir` and gives the path to load.
  std::function<std::string(const fixture::TempDir& dir)> make;
  bool loads;
};

std::string WriteFile(const fixture::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  EXPECT_TRUE(fixture::WriteBytes(dir / name, bytes));
  return (dir / name).string();
}

std::vector<uint8_t> FirstHalfOfSoundFont() {
  std::vector<uint8_t> bytes = fixture::sf2::Build();
  bytes.resize(bytes.size() / 2);
  return bytes;
}

class SoundFontLoadTest : public testing::TestWithParam<LoadCase> {};

// The worker's load and the Options dialog's test load agree on every file.
TEST_P(SoundFontLoadTest, LoadsOnlyARealSoundFont) {
  const LoadCase& c = GetParam();
  fixture::TempDir dir;
  const std::string path = c.make(dir);

  const std::optional<MidiSynth> loaded = LoadSoundFont(path);
  EXPECT_EQ(loaded.has_value(), c.loads);
  if (loaded) {
    EXPECT_NE(loaded->settings, nullptr);
    EXPECT_NE(loaded->synth, nullptr);
    EXPECT_EQ(fluid_synth_sfcount(loaded->synth.get()), 1);
  }

  EXPECT_EQ(SoundFontLoads(path), c.loads);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundFontLoadTest,
    testing::Values(
        // Not representable in Latin-1: the path must reach fluidsynth as its bytes.
        LoadCase{"SineFontWithNonLatinName",
                 [](const fixture::TempDir& d) { return WriteFile(d, "音色 ü.sf2", fixture::sf2::Build()); }, true},
        LoadCase{"EmptyPath", [](const fixture::TempDir&) { return std::string(); }, false},
        LoadCase{"MissingFile", [](const fixture::TempDir& d) { return (d / "missing.sf2").string(); }, false},
        LoadCase{"Folder", [](const fixture::TempDir& d) { return d.path().string(); }, false},
        LoadCase{"TextNamedSf2",
                 [](const fixture::TempDir& d) {
                   return WriteFile(d, "notes.sf2", std::vector<uint8_t>(512, 'a'));
                 },
                 false},
        LoadCase{"WavNamedSf2",
                 [](const fixture::TempDir& d) {
                   fixture::WriteWav(d / "sine.sf2", {}, fixture::MakeSine({}, 0.1));
                   return (d / "sine.sf2").string();
                 },
                 false},
        LoadCase{"TruncatedSoundFont",
                 [](const fixture::TempDir& d) { return WriteFile(d, "half.sf2", FirstHalfOfSoundFont()); },
                 false}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// The worker's first stage fails at the SoundFont and never starts rendering.
TEST(MidiFirstStageTest, SoundFontThatFailsToLoadFailsBeforeRendering) {
  fixture::TempDir dir;
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> oldDataHome = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);

  fixture::smf::Song song;
  song.tracks.emplace_back();
  song.tracks.back().Note(0, 60, 100, 0, 960);
  ASSERT_TRUE(fixture::smf::Write(dir / "song.mid", song));
  ASSERT_TRUE(fixture::WriteBytes(dir / "broken.sf2", FirstHalfOfSoundFont()));

  fixture::StageSetup stage;
  stage.soundFontPath = (dir / "broken.sf2").string();
  stage.runState = RunState::Running;
  FileEntry entry;
  entry.path = dir / "song.mid";
  entry.duration = 1.0;
  entry.decoder = SourceDecoder::Midi;

  std::string reason;
  fixture::RecordingSink sink;
  EXPECT_FALSE(RunMidiFirstStage(fixture::JobFor(stage, entry, &sink), reason));
  EXPECT_NE(reason.find("SoundFont"), std::string::npos) << reason;
  EXPECT_FALSE(fs::exists(dir.path() / "data" / kSettingsFolderName / "output.wav"));
  EXPECT_TRUE(sink.positions().empty());

  if (oldDataHome) {
    setenv("XDG_DATA_HOME", oldDataHome->c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace

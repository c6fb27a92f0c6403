// Keeping outputs in step with album gain: an album's gain needs every row of
// it measured in one run, so one changed track brings its whole album back.

#include <gtest/gtest.h>

#include "engine/run_plan.h"
#include "support/run_fixture.h"
#include "tags/tag_reader.h"

namespace fs = std::filesystem;

namespace {

class AlbumUpdate : public fixture::RunFixture {};

TEST_F(AlbumUpdate, OneChangedTrackWritesItsWholeAlbumAgainAndLeavesTheOthers) {
  settings_.exportFormat = ToInt(AudioFormat::Flac);
  settings_.loudnessMode = static_cast<uint16_t>(LoudnessMode::Album);
  settings_.albumByFolder = true;
  settings_.skipUpToDate = true;
  const fixture::PcmFormat pcm{44100, 2, 16};
  EntryList rows;
  for (const char* path : {"one/a.wav", "one/b.wav", "one/c.wav", "two/d.wav", "two/e.wav"})
    rows.push_back(WavSourceAt(dir_ / "src" / path, pcm, 0.5));
  RunRows(rows);
  for (const char* name : {"a.flac", "d.flac"}) ASSERT_TRUE(fs::exists(outDir() / name)) << name;

  // Track b changes: its album must be measured again, the other album not.
  const auto later = fs::last_write_time(outDir() / "b.flac") + std::chrono::seconds(5);
  fs::last_write_time(rows[1]->path, later);
  const RunPlan plan = MakeRunPlan(MakeRunRequest(settings_, rows, intermediateFolder()));
  const PlannedAction expected[] = {PlannedAction::Overwrite, PlannedAction::Overwrite, PlannedAction::Overwrite,
                                    PlannedAction::SkipUpToDate, PlannedAction::SkipUpToDate};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(plan.jobs[i].action, expected[i]) << i;

  const auto untouched = fs::last_write_time(outDir() / "d.flac");
  RunRows(rows);
  EXPECT_EQ(fs::last_write_time(outDir() / "d.flac"), untouched);
  for (const char* name : {"a.flac", "b.flac", "c.flac"})
    EXPECT_TRUE(ReadFileTags(outDir() / name).fields.count("REPLAYGAIN_ALBUM_GAIN")) << name;
}

}  // namespace

// Adding CUE sheets and their images: rows per track for a sheet, for an
// image beside one or carrying one inside, the tracks once from a folder
// walk, and nothing at all from a broken sheet.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "probe/adding_job.h"
#include "probe/cue_tracks.h"
#include "probe/image_adding.h"
#include "support/media_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// Writes WAV or FLAC images and sheets into a temporary folder, hands their paths to AddSourceRows
// or an AddingJob, and checks the rows that come back by name, duration and frame range. A refused
// sheet must give no rows and leave its reason in the NotAdded argument. Sheet times are
// minute:second:frame with 75 frames to the second, so at 44100 Hz one frame is 588 samples per
// channel, the factor in the expected values.
constexpr fixture::PcmFormat kCd{44100, 2, 16};

// Track 2 has a gap from 00:01:00 to 00:01:30, frames 75 to 105. With the gap given to the track
// before, track 2 starts at 105 × 588 = 61740, not at 75 × 588 = 44100.
constexpr const char* kTwoTracks =
    "TITLE \"Album\"\n"
    "FILE \"image.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"Alpha\"\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Beta\"\n"
    "    INDEX 00 00:01:00\n"
    "    INDEX 01 00:01:30\n";

class CueAdding : public testing::Test {
 protected:
  // A two-second CD-format WAV image.
  void MakeImage(const fs::path& path, double seconds = 2.0) {
    // A failed ASSERT leaves only this helper; the calling test runs on without the image.
    ASSERT_TRUE(fixture::WriteWav(path, kCd, fixture::MakeSine(kCd, seconds)));
  }

  // The gap always goes to the previous track here. The asTracks choice matters for an image; a
  // sheet gives its tracks even with the default false.
  std::vector<std::unique_ptr<FileEntry>> Add(const fs::path& path, NotAdded& problem, bool asTracks = false) {
    return AddSourceRows({path, {}}, CueChoice{asTracks, GapPlacement::PreviousTrack}, problem);
  }

  static std::vector<std::string> Names(const std::vector<std::unique_ptr<FileEntry>>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row->name);
    return names;
  }

  fixture::TempDir dir_;
};

TEST_F(CueAdding, SheetAndImageGiveTracksImageAloneGivesOneRow) {
  MakeImage(dir_ / "image.wav");
  ASSERT_TRUE(fixture::WriteText(dir_ / "image.cue", kTwoTracks));
  NotAdded problem;
  const auto fromSheet = Add(dir_ / "image.cue", problem);
  EXPECT_EQ(Names(fromSheet), (std::vector<std::string>{"01 - Alpha", "02 - Beta"})) << problem.reason;
  ASSERT_EQ(fromSheet.size(), 2u);
  EXPECT_DOUBLE_EQ(fromSheet[0]->duration, 105 * 588 / 44100.0);
  // The last track has no successor and runs to the end of the image: 2.0 - 1.4 = 0.6 seconds.
  EXPECT_DOUBLE_EQ(fromSheet[1]->duration, 2.0 - 105 * 588 / 44100.0);
  EXPECT_EQ(Names(Add(dir_ / "image.wav", problem, true)), Names(fromSheet));
  EXPECT_EQ(Names(Add(dir_ / "image.wav", problem, false)), std::vector<std::string>{"image"});
  EXPECT_TRUE(ImageHasSheet(dir_ / "image.wav"));
}

TEST_F(CueAdding, TwoFileEntriesEachCutTheirOwnFile) {
  MakeImage(dir_ / "a.wav", 1.0);
  MakeImage(dir_ / "b.wav", 1.5);
  ASSERT_TRUE(fixture::WriteText(dir_ / "disc.cue",
                                 "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                 "TRACK 02 AUDIO\nINDEX 00 00:00:50\n"
                                 "FILE \"b.wav\" WAVE\nINDEX 01 00:00:00\n"
                                 "TRACK 03 AUDIO\nTITLE \"AC/DC: Live?\xE2\x80\xAE\"\nINDEX 01 00:01:00\n"));
  NotAdded problem;
  const auto rows = Add(dir_ / "disc.cue", problem);
  ASSERT_EQ(rows.size(), 3u) << problem.reason;
  struct Expected {
    const char* file;
    int64_t start, end;
  };
  // Track 2's gap lies at the end of a.wav: it stays with track 1.
  const Expected expected[] = {{"a.wav", 0, 44100}, {"b.wav", 0, 75 * 588}, {"b.wav", 75 * 588, 66150}};
  EXPECT_EQ(rows[2]->name, "03 - AC_DC_ Live_") << "a title makes no folder, and no name FAT refuses";
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->path.filename(), expected[i].file);
    EXPECT_EQ(rows[i]->imageTrack->startFrame, expected[i].start);
    EXPECT_EQ(rows[i]->imageTrack->endFrame, expected[i].end);
  }
}

TEST_F(CueAdding, FlacCarriesItsSheetAsCommentOrBlock) {
  MakeImage(dir_ / "image.wav");
  const std::string flac = (dir_ / "image.flac").string();
  // Needs the flac command, and metaflac further down.
  fixture::ShellOutput("flac -s -f -o '" + flac + "' '" + (dir_ / "image.wav").string() + "'");
  // With the WAV gone, tracks can only come from the FLAC file, although the sheet text still
  // names image.wav.
  fs::remove(dir_ / "image.wav");
  // The .txt name keeps this from being found as a sheet beside the image, so the next call gets a
  // single row even when it asks for tracks.
  ASSERT_TRUE(fixture::WriteText(dir_ / "sheet.txt", kTwoTracks));
  NotAdded problem;
  EXPECT_EQ(Names(Add(flac, problem, true)), std::vector<std::string>{"image"}) << "no sheet yet";

  // The binary block: offsets only, so the tracks have no titles.
  fixture::ShellOutput("metaflac --import-cuesheet-from='" + (dir_ / "sheet.txt").string() + "' '" + flac + "'");
  auto rows = Add(flac, problem, true);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"01 - Track 01", "02 - Track 02"})) << problem.reason;
  if (rows.size() == 2) {
    EXPECT_EQ(rows[1]->imageTrack->startFrame, 105 * 588);
  }

  // The Vorbis comment comes first, for its titles.
  fixture::ShellOutput("metaflac --set-tag-from-file='CUESHEET=" + (dir_ / "sheet.txt").string() + "' '" + flac + "'");
  // The binary block is still in the file, so getting the titles shows that the comment is
  // preferred.
  rows = Add(flac, problem, true);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"01 - Alpha", "02 - Beta"})) << problem.reason;
}

TEST_F(CueAdding, BrokenSheetsAddNothingAndNameTheLine) {
  // Two seconds are 150 frames, so INDEX 01 00:02:00 in the first case lies exactly at the end,
  // which is already too late.
  MakeImage(dir_ / "image.wav");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"FILE \"image.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n",
       "line 5: track 2 starts at or after the end of image.wav"},
      {"FILE \"image.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:01:00\nTRACK 02 AUDIO\nINDEX 01 00:00:10\n",
       "line 5: track 2 starts before track 1"},
      {"FILE \"image.wav\" WAVE\nTRACK 01 AUDIO\nTITLE x\nTRACK 02 AUDIO\nINDEX 01 00:00:10\n",
       "line 2: track 1 has no INDEX 01"},
      {"FILE \"other.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "line 1: \"other.wav\" is not there"},
  };
  for (const auto& [text, expected] : cases) {
    ASSERT_TRUE(fixture::WriteText(dir_ / "image.cue", text));
    // A new object for each case, so that a reason left from the case before cannot pass for this
    // one.
    NotAdded problem;
    // Nothing is added even where track 1 alone would be valid.
    EXPECT_TRUE(Add(dir_ / "image.cue", problem).empty()) << text;
    EXPECT_EQ(problem.reason, expected);
    EXPECT_EQ(problem.path, dir_ / "image.cue");
    // The image asked for as tracks is refused too, for the same reason.
    EXPECT_TRUE(Add(dir_ / "image.wav", problem, true).empty()) << text;
  }
}

TEST_F(CueAdding, FolderWalkListsTheTracksOnce) {
  const fs::path album = dir_ / "album";
  fs::create_directory(album);
  MakeImage(album / "image.wav");  // a sheet of another name cuts it
  ASSERT_TRUE(fixture::WriteText(album / "disc.cue", kTwoTracks));
  // A file that is neither audio nor a sheet must give no row and, as checked at the end, no
  // problem either.
  ASSERT_TRUE(fixture::WriteText(album / "disc.log", "Exact Audio Copy log\n"));
  MakeImage(album / "other.wav", 0.5);
  AddingJob job;
  job.Add({album});
  // Rows are taken only once the job is idle; taken earlier, the list could still be incomplete.
  job.WaitUntilIdle();
  EXPECT_EQ(Names(job.TakeEntries()), (std::vector<std::string>{"01 - Alpha", "02 - Beta", "other"}));
  const auto outcome = job.TakeOutcome();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->problems.empty());
}

}  // namespace

namespace {

// A sheet naming one image in many FILE entries lists every track from one
// probe of it; a cancel set before its probe adds nothing.
TEST_F(CueAdding, ManyFileEntriesOfOneImageAndACancel) {
  MakeImage(dir_ / "image.wav", 1.0);
  // 99 tracks, each in a FILE entry of its own, after 2,000 entries with none.
  std::string sheet;
  for (int i = 0; i < 2000; ++i) sheet += "FILE \"image.wav\" WAVE\n";
  for (int i = 1; i <= 99; ++i)
    sheet += "FILE \"./image.wav\" WAVE\nTRACK " + std::to_string(i) + " AUDIO\nINDEX 01 00:00:00\n";
  ASSERT_TRUE(fixture::WriteText(dir_ / "many.cue", sheet));
  std::vector<std::unique_ptr<FileEntry>> rows;
  std::string error;
  ASSERT_TRUE(AddCueSheet(dir_ / "many.cue", GapPlacement::PreviousTrack, rows, error)) << error;
  ASSERT_EQ(rows.size(), 99u);
  EXPECT_EQ(rows.back()->path.lexically_normal(), dir_ / "image.wav");
  EXPECT_DOUBLE_EQ(rows.back()->duration, 1.0);

  const std::atomic<bool> cancel{true};
  std::vector<std::unique_ptr<FileEntry>> none;
  EXPECT_FALSE(AddCueSheet(dir_ / "many.cue", GapPlacement::PreviousTrack, none, error, &cancel));
  EXPECT_EQ(error, "adding was cancelled");
  EXPECT_TRUE(none.empty());
}

}  // namespace

namespace {

// Cancelling while a sheet's files are probed adds none of its rows, and
// the job says it was cancelled.
TEST_F(CueAdding, ACancelDuringASheetAddsNothingOfIt) {
  std::string sheet;
  constexpr int kFiles = 1000;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "part" + std::to_string(i) + ".wav";
    MakeImage(dir_ / name, 0.05);
    sheet += "FILE \"" + name + "\" WAVE\n";
  }
  sheet += "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  ASSERT_TRUE(fixture::WriteText(dir_ / "parts.cue", sheet));
  AddingJob job;
  job.Add({dir_ / "parts.cue"});
  // Once the sheet is listed its probes begin: cancelled long before they end.
  while (job.progress().total == 0 && job.IsBusy()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  job.Cancel();
  job.WaitUntilIdle();
  EXPECT_TRUE(job.TakeEntries().empty());
  const auto outcome = job.TakeOutcome();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->cancelled);
  EXPECT_EQ(outcome->added, 0u);
  EXPECT_TRUE(outcome->problems.empty());
}

}  // namespace

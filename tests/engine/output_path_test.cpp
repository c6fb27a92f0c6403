/*
 * Checks how an output's place is worked out and how clashes over it are settled. The tests of
 * plain path building, BuildOutputPath and RowOutputFolder, go through tables of made-up paths and
 * need no files. Those of SettleConflict and RunPaths work on real files in a temporary folder,
 * because their answers depend on what exists and on links. Within these two the order of steps
 * matters: the remembered answer, the queued answers and the taken paths carry over from one check
 * to the next.
 */
#include "engine/output_path.h"

#include <gtest/gtest.h>

#include "app/audio_format.h"
#include "probe/file_entry.h"
#include "support/recording_events.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(BuildOutputPath, FolderNameAndTargetExtension) {
  struct Case {
    const char* folder;
    const char* name;
    AudioFormat target;
    const char* expected;
  };
  // The extension is appended, not swapped in: "a.b" becomes "a.b.flac", where replacing would
  // give "a.flac". Two targets, Aac and Alac, share m4a.
  const Case cases[] = {
      {"/music/out", "Song", AudioFormat::Mp3, "/music/out/Song.mp3"},
      {"/music/out/", "Song", AudioFormat::Aac, "/music/out/Song.m4a"},
      {"/m", "Song", AudioFormat::Alac, "/m/Song.m4a"},
      {"/m", "a.b", AudioFormat::Flac, "/m/a.b.flac"},
      {"/m", "", AudioFormat::Ogg, "/m/.ogg"},
      {"/m", "x", AudioFormat::Wav, "/m/x.wav"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildOutputPath(c.folder, c.name, ToInt(c.target)), fs::path(c.expected)) << c.expected;
}

TEST(SettleConflict, RemembersAnswersForTheRun) {
  fixture::TempDir dir;
  const fs::path existing = dir / "Song.mp3";
  fixture::WriteText(existing, "old");
  RecordingEvents view;
  // Captures the view by reference, so the questions counted below are those that SettleConflict
  // really asked.
  const AskOverwriteFn ask = [&view](const fs::path& path) { return view.AskOverwrite(path); };
  bool replacing = false;
  std::string reason;

  // Passed to each call and kept between them; Ask means that no answer for the whole run has been
  // given yet.
  OverwriteChoice remembered = OverwriteChoice::Ask;
  EXPECT_EQ(SettleConflict(dir / "free.mp3", remembered, ask, replacing, reason), ConflictOutcome::GoOn);
  EXPECT_FALSE(replacing);
  EXPECT_TRUE(view.Questions().empty());

  // "Yes" and "No" without the box ask again next time.
  view.QueueAnswer(OverwriteChoice::Overwrite);
  // Answers are used in the order queued: the first call gets Overwrite, the second gets Skip. The
  // second is asked at all only because the first answer was not remembered.
  view.QueueAnswer(OverwriteChoice::Skip);
  EXPECT_EQ(SettleConflict(existing, remembered, ask, replacing, reason), ConflictOutcome::GoOn);
  EXPECT_TRUE(replacing);
  EXPECT_EQ(SettleConflict(existing, remembered, ask, replacing, reason), ConflictOutcome::Skip);
  EXPECT_EQ(view.Questions().size(), 2u);

  // "No" for all: no more questions this run.
  view.QueueAnswer(OverwriteChoice::SkipAll);
  EXPECT_EQ(SettleConflict(existing, remembered, ask, replacing, reason), ConflictOutcome::Skip);
  EXPECT_EQ(SettleConflict(existing, remembered, ask, replacing, reason), ConflictOutcome::Skip);
  EXPECT_EQ(view.Questions().size(), 3u);

  // Set by hand in place of the SkipAll left from above. The count staying at 3 shows that this
  // choice also settles the conflict without a question.
  remembered = OverwriteChoice::OverwriteAll;
  EXPECT_EQ(SettleConflict(existing, remembered, ask, replacing, reason), ConflictOutcome::GoOn);
  EXPECT_EQ(view.Questions().size(), 3u);

  // A folder of the output's name is a conflict too.
  fs::create_directory(dir / "Dir.mp3");
  // Reset so that the folder case does not inherit OverwriteAll from the check above.
  remembered = OverwriteChoice::Ask;
  EXPECT_EQ(SettleConflict(dir / "Dir.mp3", remembered, ask, replacing, reason), ConflictOutcome::Skip);
}

// A source is recognised under any spelling: "..", a linked folder above
// it, or a hard link of the file itself.
TEST(RunPaths, SourcesAndOutputsAreTakenUnderAnySpelling) {
  fixture::TempDir dir;
  fs::create_directories(dir / "src");
  fixture::WriteText(dir / "src" / "Song.flac", "source");
  fs::create_directory_symlink(dir / "src", dir / "linked");
  // A hard link has a path of its own that resolves to nothing else, so comparing resolved paths
  // would miss it; the file's identity has to be compared.
  fs::create_hard_link(dir / "src" / "Song.flac", dir / "Hard.flac");
  RunPaths taken;
  taken.AddSource(dir / "src" / "Song.flac");
  EXPECT_TRUE(taken.Taken(dir / "src" / ".." / "src" / "Song.flac"));
  EXPECT_TRUE(taken.Taken(dir / "linked" / "Song.flac"));
  EXPECT_TRUE(taken.Taken(dir / "Hard.flac"));
  // The same folder and stem with another extension is a different file and stays free.
  EXPECT_FALSE(taken.Taken(dir / "src" / "Song.mp3"));

  // Numbering starts at 2, the unnumbered name counting as the first. Once (2) is added as an
  // output, the next free name is (3).
  EXPECT_EQ(taken.FreeName(dir / "src" / "Song.flac"), dir / "src" / "Song (2).flac");
  taken.AddOutput(dir / "src" / "Song (2).flac");  // not made yet: the name alone counts
  EXPECT_EQ(taken.FreeName(dir / "src" / "Song.flac"), dir / "src" / "Song (3).flac");
  // The number goes before the last extension only, so "a.b" stays whole.
  EXPECT_EQ(NumberedPath("/o/a.b.mp3", 12), fs::path("/o/a.b (12).mp3"));
}

}  // namespace

// With keep set, the result is the output folder, the added folder's own name, then the folders
// between it and the file: /in/Music with A/B/x.flac gives /out/Music/A/B. Adding "/" contributes
// no name, so only A remains.
TEST(RowOutputFolder, KeepsTheLayoutBelowTheAddedFolderOnlyWhenAsked) {
  struct Case {
    const char* addedFrom;
    const char* path;
    bool keep;
    const char* expected;
  };
  const Case cases[] = {
      {"/in/Music", "/in/Music/A/B/x.flac", true, "/out/Music/A/B"},
      {"/in/Music", "/in/Music/x.flac", true, "/out/Music"},
      {"/in/Music/", "/in/Music/A/x.flac", true, "/out/Music/A"},
      {"/in/Music/.", "/in/Music/./A/x.flac", true, "/out/Music/A"},
      {"/in/My Music", "/in/My Music/Album 1/x y.flac", true, "/out/My Music/Album 1"},
      {"/in/Music", "/in/Music/A/B/x.flac", false, "/out"},
      {"", "/in/Music/A/x.flac", true, "/out"},  // added on its own
      // Never outside the output folder, whatever a path claims.
      {"/in/Music", "/in/Other/x.flac", true, "/out/Music"},
      {"/in/Music", "/in/Music/../../etc/x.flac", true, "/out/Music"},
      {"/", "/A/x.flac", true, "/out/A"},
  };
  for (const Case& c : cases) {
    FileEntry entry;
    entry.addedFrom = c.addedFrom;
    entry.path = c.path;
    EXPECT_EQ(RowOutputFolder("/out", entry, c.keep), fs::path(c.expected)) << c.path;
  }
}

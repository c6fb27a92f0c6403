// Names compared as the output's file system compares them, on real
// case-blind file systems made for the test (skipped, with the reason, where
// the machine cannot mount them) and on the test's own case-keeping folder.

#include "engine/name_folding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/library_sync.h"
#include "engine/unfinished_file.h"
#include "support/case_folding_mount.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

using fixture::CaseBlindKind;

TEST(NameFolding, FoldedNamesAreOneName) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Song.mp3", "SONG.MP3", true},
      {"\xC3\x89t\xC3\xA9.flac", "\xC3\xA9T\xC3\x89.flac", true},  // É/é
      {"Cafe\xCC\x81.ogg", "CAF\xC3\x89.ogg", true},                // e + combining acute against É
      {"\xCE\xA3\xCE\xBF\xCF\x86.mp3", "\xCF\x83\xCE\xBF\xCF\x86.mp3", true},  // Σ/σ
      {"Song.mp3", "Song (2).mp3", false},
      {"Song.mp3", "Song.mp4", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(FoldedName(c.a) == FoldedName(c.b), c.same);
  }
}

// The test's own folder keeps case: "Song" and "SONG" are two files.
TEST(NameFolding, CaseKeepingFolder) {
  fixture::TempDir dir;
  EXPECT_EQ(ProbeNameCase(dir.path()), NameCase::Exact);
  ASSERT_TRUE(fixture::WriteText(dir / "SONG.mp3", "x"));
  EXPECT_EQ(OtherSpelling(dir / "Song.mp3"), "SONG.mp3");  // the listing says so, whatever the rule
  FolderNameCase rules;
  EXPECT_FALSE(rules.SameName(dir / "Song.mp3", dir / "SONG.mp3"));
  EXPECT_TRUE(rules.SameName(dir / "Song.mp3", dir / "sub/../Song.mp3"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);  // no probe left behind
}

TEST(NameFolding, CaseBlindFileSystems) {
  std::string skipped;
  bool tested = false;
  for (const CaseBlindKind kind : {CaseBlindKind::ExfatFuse, CaseBlindKind::Vfat, CaseBlindKind::Ext4Casefold}) {
    SCOPED_TRACE(fixture::KindName(kind));
    const fixture::CaseBlindMount mount(kind);
    if (!mount.mounted()) {
      skipped += mount.skipReason() + "\n";
      continue;
    }
    tested = true;
    const fs::path folder = mount.folder();
    EXPECT_EQ(ProbeNameCase(folder), NameCase::Folded);
    EXPECT_EQ(ProbeNameCase(folder / "not" / "made" / "yet"), NameCase::Folded);
    EXPECT_TRUE(fs::is_empty(folder)) << "a probe was left behind";

    ASSERT_TRUE(fixture::WriteText(folder / "SONG.mp3", "x"));
    EXPECT_TRUE(fs::exists(folder / "Song.mp3"));  // what the whole module is for
    EXPECT_EQ(OtherSpelling(folder / "Song.mp3"), "SONG.mp3");
    EXPECT_EQ(OtherSpelling(folder / "SONG.mp3"), "");
    FolderNameCase rules;
    EXPECT_TRUE(rules.SameName(folder / "Song.mp3", folder / "SONG.mp3"));
    EXPECT_TRUE(rules.SameName(folder / "Artist" / "Song.mp3", folder / "ARTIST" / "song.mp3"));
    EXPECT_FALSE(rules.SameName(folder / "Song.mp3", folder / "Song (2).mp3"));

    // A source spelled unlike its output is still the output: never trashed.
    std::string reason;
    EXPECT_FALSE(MoveSourceToTrash(folder / "SONG.mp3", folder / "Song.mp3", reason));
    EXPECT_EQ(reason, "source kept: it is the output itself");
    EXPECT_TRUE(fs::exists(folder / "SONG.mp3"));
    // An output that would take the other spelling's file is not committed,
    // and says why.
    auto output = UnfinishedFile::Create(folder / "Song.mp3", reason);
    ASSERT_TRUE(output) << reason;
    EXPECT_FALSE(output->Commit(false, reason));
    EXPECT_NE(reason.find("Song.mp3 is SONG.mp3 on this file system, which does not tell names apart by case"),
              std::string::npos)
        << reason;
    EXPECT_EQ(fs::file_size(folder / "SONG.mp3"), 1u);
  }
  if (!tested) GTEST_SKIP() << skipped;
  if (!skipped.empty()) std::printf("not tested here:\n%s", skipped.c_str());
}

}  // namespace

// What happened to each source: a table of rows against what a walk saw,
// then a real source folder changed the ways users change them.

#include "mirror/change_class.h"

#include <gtest/gtest.h>

#include <fstream>

#include "mirror/source_walk.h"
#include "mirror_fixture.h"

namespace fs = std::filesystem;

namespace {

// The common starting row: tests copy it and bend single fields, so a changed value here shifts
// what the others mean. Rows for distinct files need distinct inodes, which is why the
// whole-mirror test hands out 78 and 79.
OutputRow Row() {
  OutputRow row;
  row.outputPath = "Artist/Album/01 Song.ogg";
  row.sourcePath = "Artist/Album/01 Song.flac";
  row.source = {1000, 5'000, 1, 77};
  row.audioHash = 0xa;
  row.tagsHash = 0xb;
  row.coverStamp = 0xc;
  row.choices = "ogg q5";
  return row;
}

// Built from Row(), so path, stamp, cover, choices and output path all agree with it and classify
// as Unchanged until a case edits one. The hashes stay empty, as for a file that was not hashed.
// The values are given by position and must follow SourceSeen's member order.
SourceSeen SeenAsBefore() {
  const OutputRow row = Row();
  return {row.sourcePath, row.source, row.coverStamp, row.choices, row.outputPath, std::nullopt};
}

// `change` edits a fresh SeenAsBefore() in place. `retag` comes last with a default so that cases
// can leave it out; it is set where a rename by pattern also has new tags or another cover.
struct ClassCase {
  const char* what;
  std::function<void(SourceSeen&)> change;
  SourceChange expected;
  bool retag = false;
};

TEST(ChangeClass, OneSourceAgainstItsRow) {
  // One nanosecond is enough to make the stamp differ, and with no hashes given the source counts
  // as changed audio.
  const auto touched = [](SourceSeen& s) { s.stamp.mtimeNs += 1; };
  // Stands for a file that changed and was hashed. Against the row's 0xa and 0xb, hashed(0xa,
  // 0xbb) means same audio with new tags, and hashed(0xaa, 0xb) new audio with the same tags.
  const auto hashed = [](uint64_t audio, uint64_t tags) {
    // Captured by copy because the returned lambda runs after the outer call has ended, when
    // references to `audio` and `tags` would dangle.
    return [=](SourceSeen& s) {
      s.stamp.size += 10;
      s.hashes = ContentHashes{PayloadFormat::Flac, audio, tags};
    };
  };
  // The combined cases fix which change wins: new audio over a rename, a rename or other choices
  // over new tags, and new tags over a new cover. A rename that hides a tag or cover change must
  // report it through `retag`, or the moved output would keep its old tags.
  const ClassCase cases[] = {
      {"nothing changed", [](SourceSeen&) {}, SourceChange::Unchanged},
      // Copied back with the same size and time (another inode): nothing to do.
      {"same stamp, other inode", [](SourceSeen& s) { s.stamp.inode = 99; }, SourceChange::Unchanged},
      {"touched, same content", [&](SourceSeen& s) { touched(s); s.hashes = ContentHashes{PayloadFormat::Flac, 0xa, 0xb}; },
       SourceChange::Unchanged},
      {"tags rewritten", hashed(0xa, 0xbb), SourceChange::TagsOnly},
      {"audio encoded anew", hashed(0xaa, 0xb), SourceChange::AudioChanged},
      {"audio and tags", hashed(0xaa, 0xbb), SourceChange::AudioChanged},
      // A file that changed but could not be hashed is taken for changed audio.
      {"changed, not hashed", touched, SourceChange::AudioChanged},
      {"cover replaced", [](SourceSeen& s) { s.coverStamp = 0xcc; }, SourceChange::CoverOnly},
      {"cover removed", [](SourceSeen& s) { s.coverStamp = 0; }, SourceChange::CoverOnly},
      {"tags and cover", [&](SourceSeen& s) { hashed(0xa, 0xbb)(s); s.coverStamp = 0xcc; }, SourceChange::TagsOnly},
      {"other target", [](SourceSeen& s) { s.choices = "mp3 v2"; }, SourceChange::ChoicesChanged},
      {"other target and new tags", [&](SourceSeen& s) { hashed(0xa, 0xbb)(s); s.choices = "mp3 v2"; },
       SourceChange::ChoicesChanged},
      {"new pattern", [](SourceSeen& s) { s.outputPath = "Artist - Album/01.ogg"; }, SourceChange::RenamedByPattern},
      {"new pattern and tags", [&](SourceSeen& s) { hashed(0xa, 0xbb)(s); s.outputPath = "x.ogg"; },
       SourceChange::RenamedByPattern, true},
      {"new pattern and cover", [](SourceSeen& s) { s.coverStamp = 0; s.outputPath = "x.ogg"; },
       SourceChange::RenamedByPattern, true},
      // New audio is converted anew at the new name, not moved.
      {"new pattern and audio", [&](SourceSeen& s) { hashed(0xaa, 0xb)(s); s.outputPath = "x.ogg"; },
       SourceChange::AudioChanged},
  };
  const OutputRow row = Row();
  for (const ClassCase& c : cases) {
    // Made anew for each case, so no edit carries over into the next one.
    SourceSeen seen = SeenAsBefore();
    c.change(seen);
    const ClassifiedSource classified = ClassifySource(&row, seen);
    // Names are compared so that a failure prints words, and the std::string makes it a comparison
    // of text.
    EXPECT_EQ(SourceChangeName(classified.change), std::string(SourceChangeName(c.expected))) << c.what;
    EXPECT_EQ(classified.retag, c.retag) << c.what;
    // The result carries the path wanted now, not the row's: "x.ogg" in a rename case, though the
    // row still says "Artist/Album/01 Song.ogg".
    EXPECT_EQ(classified.outputPath, seen.outputPath) << c.what;
  }
  // A null row stands for a source the manifest has no entry for.
  EXPECT_EQ(ClassifySource(nullptr, SeenAsBefore()).change, SourceChange::New);
}

// Across the whole mirror: a row without its source is gone, unless the same
// file shows up under a new name (moved), or its folder could not be read.
TEST(ChangeClass, WholeMirrorPairsMovesAndKeepsWhatCouldNotBeRead) {
  // Keeps the stamp of Row(), the same one `renamed` carries below; that match is what pairs the
  // two.
  OutputRow moved = Row();
  OutputRow gone = Row();
  gone.sourcePath = "Old/gone.flac";
  gone.outputPath = "Old/gone.ogg";
  gone.source.inode = 78;
  OutputRow unreadable = Row();
  // Two levels below "Locked", so an unreadable folder has to cover its whole subtree and not just
  // its direct children.
  unreadable.sourcePath = "Locked/Album/song.flac";
  unreadable.outputPath = "Locked/Album/song.ogg";
  unreadable.source.inode = 79;
  // Same inode as the moved one but another size: a different file.
  OutputRow reused = Row();
  reused.sourcePath = "Other/reused.flac";
  reused.outputPath = "Other/reused.ogg";
  // Size 1 against the 1000 of `renamed`: an equal inode alone must not make a move, so this row
  // ends as Gone.
  reused.source.size = 1;

  SourceSeen renamed = SeenAsBefore();
  renamed.sourcePath = "Artist/Album (2009)/01 Song.flac";
  renamed.outputPath = "Artist/Album (2009)/01 Song.ogg";
  SourceSeen fresh = SeenAsBefore();
  fresh.sourcePath = "New/fresh.flac";
  // Without its own inode this source would carry the same stamp as `renamed` and compete with it
  // for the moved row.
  fresh.stamp.inode = 500;

  const auto classified = ClassifyMirror({moved, gone, unreadable, reused}, {renamed, fresh}, {"Locked"});
  std::map<std::string, std::pair<SourceChange, std::string>> found;
  // Keyed by the reported source path, which for a move is the new one, while the row still gives
  // the old output path. A new source has no row, hence the empty string.
  for (const ClassifiedSource& c : classified) found[c.sourcePath] = {c.change, c.row ? c.row->outputPath : ""};
  const std::map<std::string, std::pair<SourceChange, std::string>> expected = {
      {renamed.sourcePath, {SourceChange::Moved, moved.outputPath}},
      {fresh.sourcePath, {SourceChange::New, ""}},
      {gone.sourcePath, {SourceChange::Gone, gone.outputPath}},
      {unreadable.sourcePath, {SourceChange::Unreadable, unreadable.outputPath}},
      {reused.sourcePath, {SourceChange::Gone, reused.outputPath}},
  };
  EXPECT_EQ(found, expected);
  // The map would swallow a source reported twice; the count catches it. The moved row's old path
  // is not expected either, so a move must not show up as Gone as well.
  EXPECT_EQ(classified.size(), expected.size());
}

// The walk and the hashes on a real folder: each change made the way a user
// makes it is told apart, and only changed files are hashed.
TEST(ChangeClass, RealFolderChangedTheWaysUsersChangeIt) {
  fixture::TempDir dir;
  const fs::path root = dir / "My Music";
  for (const char* album : {"Artist/First Album", "Artist/Second Album", "Other/Album"}) fs::create_directories(root / album);
  // The title is the same each time, so calling this again for an existing path changes the audio
  // but not the title.
  const auto flac = [&](const std::string& path, int frequency) {
    mirror_fixture::MakeTone(root / path, frequency, "Song", {"-c:a", "flac"});
  };
  flac("Artist/First Album/01 One.flac", 440);
  flac("Artist/First Album/02 Two.flac", 550);
  flac("Artist/Second Album/01 Three.flac", 660);
  flac("Other/Album/01 Four.flac", 770);
  flac("Other/Album/02 Five.flac", 880);
  std::ofstream(root / "Artist/Second Album/cover.jpg") << "picture";
  std::ofstream(root / "Artist/First Album/notes.txt") << "not audio";

  // The manifest's rows, as the last run left them.
  SourceWalk walk;
  std::string reason;
  ASSERT_TRUE(WalkSources(root, walk, reason)) << reason;
  // Five FLAC files; the cover and the text file must not be counted as sources.
  ASSERT_EQ(walk.sources.size(), 5u);
  std::vector<OutputRow> rows;
  for (const SourceSeen& source : walk.sources) {
    const auto hashes = HashContent(root / source.sourcePath, reason);
    ASSERT_TRUE(hashes) << reason;
    OutputRow row;
    row.sourcePath = source.sourcePath;
    row.outputPath = fs::path(source.sourcePath).replace_extension(".ogg").string();
    row.source = source.stamp;
    row.audioHash = hashes->audio;
    row.tagsHash = hashes->tags;
    row.coverStamp = source.coverStamp;
    row.choices = "ogg q5";
    rows.push_back(row);
  }
  // Indexing relies on the walk giving sources in path order: First Album holds 0 and 1, Second
  // Album's only song is 2. A stamp of 0 means no cover.
  EXPECT_NE(rows[2].coverStamp, 0u);  // Second Album has its cover
  EXPECT_EQ(rows[0].coverStamp, 0u);

  mirror_fixture::Tool({"metaflac", "--set-tag=GENRE=Jazz", (root / "Artist/First Album/01 One.flac").string()});
  flac("Artist/First Album/02 Two.flac", 990);
  std::ofstream(root / "Artist/Second Album/cover.jpg") << "another picture";
  // Renaming the folder leaves each file's inode, size and modification time alone, so "01 Four"
  // can be paired as moved. "02 Five" is deleted afterwards and exists under neither name, so it
  // is reported under its old path.
  fs::rename(root / "Other/Album", root / "Other/Album (Remaster)");
  fs::remove(root / "Other/Album (Remaster)/02 Five.flac");
  flac("Artist/First Album/03 New.flac", 1100);

  ASSERT_TRUE(WalkSources(root, walk, reason)) << reason;
  // Choices and output path are filled in here by the same rule as the rows. Any difference would
  // turn untouched files into ChoicesChanged or RenamedByPattern.
  for (SourceSeen& source : walk.sources) {
    source.choices = "ogg q5";
    source.outputPath = fs::path(source.sourcePath).replace_extension(".ogg").string();
  }
  // Has to come before ClassifyMirror: without hashes, the retagged "01 One" would count as
  // AudioChanged instead of TagsOnly.
  HashChangedSources(root, rows, walk);
  std::map<std::string, SourceChange> found;
  for (const ClassifiedSource& c : ClassifyMirror(rows, walk.sources, walk.UnreadablePaths())) found[c.sourcePath] = c.change;
  const std::map<std::string, SourceChange> expected = {
      {"Artist/First Album/01 One.flac", SourceChange::TagsOnly},
      {"Artist/First Album/02 Two.flac", SourceChange::AudioChanged},
      {"Artist/First Album/03 New.flac", SourceChange::New},
      {"Artist/Second Album/01 Three.flac", SourceChange::CoverOnly},
      {"Other/Album (Remaster)/01 Four.flac", SourceChange::Moved},
      {"Other/Album/02 Five.flac", SourceChange::Gone},
  };
  EXPECT_EQ(found, expected);
  // Only the files whose stamp changed were hashed.
  for (const SourceSeen& source : walk.sources) {
    // The first search matches 01, 02 and 03 in First Album; 03 is then excluded, as a new file
    // has no row to be compared with. The moved song and the one with a new cover keep their
    // stamps and stay unhashed.
    const bool changed = source.sourcePath.find("First Album/0") != std::string::npos &&
                         source.sourcePath.find("03") == std::string::npos;
    EXPECT_EQ(source.hashes.has_value(), changed) << source.sourcePath;
  }
}

TEST(ChangeClass, WalkRefusesAFileAndReportsUnreadableFolders) {
  fixture::TempDir dir;
  std::ofstream(dir / "file.flac") << "x";
  SourceWalk walk;
  std::string reason;
  EXPECT_FALSE(WalkSources(dir / "file.flac", walk, reason));
  EXPECT_NE(reason.find("is a file"), std::string::npos) << reason;
  EXPECT_FALSE(WalkSources(dir / "missing", walk, reason));

  // Permission bits do not stop root, so the locked folder would be read and the rest of the test
  // could not hold.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  fs::create_directories(dir / "root/Locked");
  std::ofstream(dir / "root/Locked/song.flac") << "x";
  fs::permissions(dir / "root/Locked", fs::perms::none);
  // An unreadable subfolder does not fail the walk; it is only listed, by its path relative to the
  // root.
  ASSERT_TRUE(WalkSources(dir / "root", walk, reason)) << reason;
  // Rights are given back before the check, since the folder's contents could not be deleted
  // without them.
  fs::permissions(dir / "root/Locked", fs::perms::owner_all);
  EXPECT_EQ(walk.UnreadablePaths(), std::vector<std::string>{"Locked"});
}

}  // namespace

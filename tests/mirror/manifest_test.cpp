// The manifest: what it keeps survives a reopening bit for bit, files that
// are not a manifest of this version are refused and left as they were, and
// a run killed at any point leaves a manifest the next run completes from.

#include "mirror/manifest.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Manifest Opened(const fs::path& file) {
  std::string reason;
  auto manifest = Manifest::Open(file, true, reason);
  if (!manifest) ADD_FAILURE() << reason;
  return std::move(*manifest);
}

OutputRow SampleRow(const std::string& output, const std::string& choices) {
  OutputRow row;
  row.outputPath = output;
  row.sourcePath = "Artist/Album/" + output + ".flac";
  row.source = {123456, 1'700'000'000'123'456'789, 0xfd01, 0xffff'ffff'0000'0001};
  row.audioHash = 0xffff'ffff'ffff'fffe;  // above int64's range: stored bit for bit
  row.tagsHash = 42;
  row.coverStamp = 0x8000'0000'0000'0000;
  row.choices = choices;
  return row;
}

// Writes `content` to a staged file, announces it, renames it over
// `output` and commits: what a run does for each output.
void Place(Manifest& manifest, const fs::path& folder, OutputRow row, const std::string& content) {
  const std::string staged = ".staged-" + row.outputPath;
  std::ofstream(folder / staged, std::ios::binary) << content;
  const auto stamp = StampOf(folder / staged);
  ASSERT_TRUE(stamp);
  row.outputSize = stamp->size;
  row.outputMtimeNs = stamp->mtimeNs;
  std::string reason;
  ASSERT_TRUE(manifest.Announce(row, staged, "", reason)) << reason;
  fs::rename(folder / staged, folder / row.outputPath);
  ASSERT_TRUE(manifest.Commit(row.outputPath, reason)) << reason;
}

TEST(Manifest, KeepsRowsAndTheMirrorRecordAcrossReopening) {
  fixture::TempDir dir;
  const fs::path file = dir / Manifest::kFileName;
  const MirrorRecord record{"/music/My Library", {0xfd00, 0xdead'beef'cafe'f00d, 1234}};
  OutputRow row = SampleRow("a.ogg", "ogg q5");
  {
    Manifest manifest = Opened(file);
    std::string reason;
    std::optional<MirrorRecord> none;
    ASSERT_TRUE(manifest.ReadMirror(none, reason)) << reason;
    EXPECT_FALSE(none);
    ASSERT_TRUE(manifest.WriteMirror(record, reason)) << reason;
    Place(manifest, dir.path(), row, "audio");
    ASSERT_TRUE(manifest.RecordMadeFile("Artist/Album/cover.jpg", reason)) << reason;
  }
  std::string reason;
  auto manifest = Manifest::Open(file, false, reason);
  ASSERT_TRUE(manifest) << reason;
  std::optional<MirrorRecord> read;
  ASSERT_TRUE(manifest->ReadMirror(read, reason)) << reason;
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sourceFolder, record.sourceFolder);
  EXPECT_EQ(read->output, record.output);
  std::vector<OutputRow> rows;
  ASSERT_TRUE(manifest->LoadOutputs(rows, reason)) << reason;
  ASSERT_EQ(rows.size(), 1u);
  row.outputSize = 5;
  row.outputMtimeNs = rows[0].outputMtimeNs;
  EXPECT_EQ(rows[0], row);
  std::vector<std::string> made;
  ASSERT_TRUE(manifest->LoadMadeFiles(made, reason)) << reason;
  EXPECT_EQ(made, std::vector<std::string>{"Artist/Album/cover.jpg"});

  ASSERT_TRUE(manifest->Forget("a.ogg", reason)) << reason;
  ASSERT_TRUE(manifest->LoadOutputs(rows, reason)) << reason;
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(manifest->Commit("never-announced.ogg", reason));
}

// A manifest that names a rename retires the old row in the same commit.
TEST(Manifest, AMoveReplacesTheOldRowInOneCommit) {
  fixture::TempDir dir;
  Manifest manifest = Opened(dir / Manifest::kFileName);
  Place(manifest, dir.path(), SampleRow("old.ogg", "c"), "audio");
  std::string reason;
  std::vector<OutputRow> rows;
  ASSERT_TRUE(manifest.LoadOutputs(rows, reason));
  OutputRow moved = rows.at(0);
  moved.outputPath = "new.ogg";
  ASSERT_TRUE(manifest.Announce(moved, "old.ogg", "old.ogg", reason)) << reason;
  fs::rename(dir / "old.ogg", dir / "new.ogg");
  ASSERT_TRUE(manifest.Commit("new.ogg", reason)) << reason;
  ASSERT_TRUE(manifest.LoadOutputs(rows, reason));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outputPath, "new.ogg");
}

// Opening never overwrites what is there: each of these is refused with its
// reason, and its bytes stay as they were.
TEST(Manifest, RefusesWhatIsNoManifestOfThisVersionAndLeavesItAlone) {
  fixture::TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reasonHas;
  };
  const auto withSql = [](const char* sql) {
    return [sql](const fs::path& file) {
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
      SqliteDb db(raw);
      ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    };
  };
  const Case cases[] = {
      {"garbage", [](const fs::path& file) { std::ofstream(file) << std::string(8192, 'z'); }, "damaged"},
      {"half a manifest",
       [](const fs::path& file) {
         { Manifest manifest = Opened(file); }
         const std::string whole = ReadBytes(file);
         std::ofstream(file, std::ios::binary | std::ios::trunc) << whole.substr(0, 100) << std::string(4000, '\0');
       },
       "damaged"},
      {"another program's database", withSql("CREATE TABLE songs(name TEXT)"), "another program"},
      {"a newer version",
       [](const fs::path& file) {
         { Manifest manifest = Opened(file); }
         sqlite3* raw = nullptr;
         ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
         SqliteDb db(raw);
         sqlite3_exec(raw, "PRAGMA user_version = 7", nullptr, nullptr, nullptr);
       },
       "newer version"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / (std::string(c.name) + ".sqlite");
    c.make(file);
    const std::string before = ReadBytes(file);
    std::string reason;
    EXPECT_FALSE(Manifest::Open(file, true, reason)) << c.name;
    EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << c.name << ": " << reason;
    EXPECT_EQ(ReadBytes(file), before) << c.name;
  }
  std::string reason;
  EXPECT_FALSE(Manifest::Open(dir / "absent.sqlite", false, reason));
  EXPECT_FALSE(fs::exists(dir / "absent.sqlite"));
}

// What a killed run announced is completed when its rename happened and
// dropped (with its staged copy) when not; a move that did not happen keeps
// the old output and its row.
TEST(Manifest, RecoverCompletesOrDropsWhatWasAnnounced) {
  fixture::TempDir dir;
  Manifest manifest = Opened(dir / Manifest::kFileName);
  Place(manifest, dir.path(), SampleRow("kept.ogg", "c"), "kept");
  Place(manifest, dir.path(), SampleRow("to-move.ogg", "c"), "moving");
  std::string reason;
  const auto announceStaged = [&](const std::string& output, bool renamed) {
    const std::string staged = ".staged-" + output;
    std::ofstream(dir / staged) << "new " << output;
    OutputRow row = SampleRow(output, "c");
    const auto stamp = StampOf(dir / staged);
    row.outputSize = stamp->size;
    row.outputMtimeNs = stamp->mtimeNs;
    ASSERT_TRUE(manifest.Announce(row, staged, "", reason)) << reason;
    if (renamed) fs::rename(dir / staged, dir / output);
  };
  announceStaged("renamed.ogg", true);
  announceStaged("not-renamed.ogg", false);
  announceStaged("kept.ogg", false);  // a replacement that did not happen
  std::vector<OutputRow> rows;
  ASSERT_TRUE(manifest.LoadOutputs(rows, reason));
  OutputRow move = *std::find_if(rows.begin(), rows.end(), [](auto& r) { return r.outputPath == "to-move.ogg"; });
  move.outputPath = "moved.ogg";
  ASSERT_TRUE(manifest.Announce(move, "to-move.ogg", "to-move.ogg", reason));

  Recovery recovery;
  ASSERT_TRUE(manifest.Recover(dir.path(), recovery, reason)) << reason;
  EXPECT_EQ(recovery.completed, 1);
  EXPECT_EQ(recovery.dropped, 3);
  ASSERT_TRUE(manifest.LoadOutputs(rows, reason));
  std::map<std::string, int64_t> listed;
  for (const OutputRow& row : rows) listed[row.outputPath] = row.outputSize;
  EXPECT_EQ(listed, (std::map<std::string, int64_t>{{"kept.ogg", 4}, {"renamed.ogg", 15}, {"to-move.ogg", 6}}));
  EXPECT_FALSE(fs::exists(dir / ".staged-not-renamed.ogg"));
  EXPECT_FALSE(fs::exists(dir / ".staged-kept.ogg"));
  EXPECT_EQ(ReadBytes(dir / "kept.ogg"), "kept");
  EXPECT_TRUE(fs::exists(dir / "to-move.ogg"));
  // Nothing is left to recover.
  ASSERT_TRUE(manifest.Recover(dir.path(), recovery, reason));
  EXPECT_EQ(recovery.completed + recovery.dropped, 0);
}

// A small mirror run over the manifest: brings `folder` to `wanted` (output
// name -> content, the content standing for the choices that made it) by
// moving, writing and removing, the way the mirror does.
void BringInStep(const fs::path& folder, const std::map<std::string, std::string>& wanted) {
  std::string reason;
  auto manifest = Manifest::Open(folder / Manifest::kFileName, true, reason);
  ASSERT_TRUE(manifest) << reason;
  Recovery recovery;
  ASSERT_TRUE(manifest->Recover(folder, recovery, reason)) << reason;
  std::vector<OutputRow> rows;
  ASSERT_TRUE(manifest->LoadOutputs(rows, reason)) << reason;
  std::map<std::string, OutputRow> listed;
  for (const OutputRow& row : rows) listed[row.outputPath] = row;
  // Moves: a listed output that is not wanted where it is, but its content is wanted elsewhere.
  for (const auto& [path, content] : wanted) {
    if (listed.count(path)) continue;
    const auto old = std::find_if(listed.begin(), listed.end(), [&](const auto& entry) {
      return entry.second.choices == content && !wanted.count(entry.first);
    });
    if (old == listed.end()) continue;
    OutputRow moved = old->second;
    moved.outputPath = path;
    ASSERT_TRUE(manifest->Announce(moved, old->first, old->first, reason)) << reason;
    fs::rename(folder / old->first, folder / path);
    ASSERT_TRUE(manifest->Commit(path, reason)) << reason;
    listed.erase(old);
    listed[path] = moved;
  }
  for (const auto& [path, content] : wanted) {
    const auto found = listed.find(path);
    if (found != listed.end() && found->second.choices == content) continue;
    // The mirror never replaces a file it did not make.
    ASSERT_TRUE(found != listed.end() || !fs::exists(folder / path)) << path << " is there but not listed";
    Place(*manifest, folder, SampleRow(path, content), content);
  }
  for (const auto& [path, row] : listed) {
    if (wanted.count(path)) continue;
    fs::remove(folder / path);
    ASSERT_TRUE(manifest->Forget(path, reason)) << reason;
  }
}

std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(Manifest::kFileName)) continue;  // the manifest and its journal
    files[name] = ReadBytes(entry.path());
  }
  return files;
}

std::map<std::string, std::string> Listed(const fs::path& folder) {
  std::string reason;
  auto manifest = Manifest::Open(folder / Manifest::kFileName, false, reason);
  EXPECT_TRUE(manifest) << reason;
  std::vector<OutputRow> rows;
  if (manifest) {
    EXPECT_TRUE(manifest->LoadOutputs(rows, reason)) << reason;
  }
  std::map<std::string, std::string> listed;
  for (const OutputRow& row : rows) listed[row.outputPath] = row.choices;
  return listed;
}

// The run's second generation: some outputs changed, some renamed, some gone, some new.
std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> Generations() {
  std::map<std::string, std::string> first, second;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "track " + std::to_string(i) + ".ogg";
    first[name] = "first " + std::to_string(i);
    if (i % 5 == 0) continue;                                                  // gone
    if (i % 5 == 1) second["renamed " + std::to_string(i) + ".ogg"] = first[name];  // moved
    else if (i % 5 == 2) second[name] = "second " + std::to_string(i);              // converted again
    else second[name] = first[name];                                                // unchanged
  }
  for (int i = 40; i < 50; ++i) second["track " + std::to_string(i) + ".ogg"] = "new " + std::to_string(i);
  return {first, second};
}

// A child runs the second generation and is killed at a random moment; a
// rerun must then give the tree and the manifest of an undisturbed run.
TEST(Manifest, ARunKilledAtAnyPointIsCompletedByTheNext) {
  const auto [first, second] = Generations();
  std::mt19937 random(20270103);
  // How long an undisturbed run takes here, to spread the kills over it.
  std::chrono::microseconds runTime{};
  {
    fixture::TempDir dir;
    BringInStep(dir.path(), first);
    const auto start = std::chrono::steady_clock::now();
    BringInStep(dir.path(), second);
    runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(Tree(dir.path()), second);
    ASSERT_EQ(Listed(dir.path()), second);
  }
  for (int round = 0; round < 24; ++round) {
    fixture::TempDir dir;
    BringInStep(dir.path(), first);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      BringInStep(dir.path(), second);
      _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    std::uniform_int_distribution<long> delay(0, std::max<long>(1, runTime.count()));
    usleep(static_cast<useconds_t>(delay(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "round " << round;
    BringInStep(dir.path(), second);
    EXPECT_EQ(Tree(dir.path()), second) << "round " << round;
    EXPECT_EQ(Listed(dir.path()), second) << "round " << round;
  }
}

}  // namespace

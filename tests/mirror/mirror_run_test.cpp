// A mirror of a generated library (tagged FLACs in artist/album folders, a
// cover picture) brought in step after each change users make: new files,
// new audio, new tags, a new cover, a deleted file, a renamed folder, a new
// name pattern and new choices. Checked in the outputs, with ffprobe and
// ffmpeg as the independent readers, and in the manifest.

#include "mirror/mirror_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "mirror_fixture.h"
#include "engine/unfinished_file.h"
#include "tags/tag_reader.h"

namespace fs = std::filesystem;
using mirror_fixture::MakeTone;
using mirror_fixture::Tool;

namespace {

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The output's title as ffprobe reads it.
std::string Title(const fs::path& file) {
  return fixture::tags::RunTool({"ffprobe", "-v", "error", "-show_entries", "stream_tags=title:format_tags=title",
                                 "-of", "default=nw=1:nk=1", file.string()})
      .value_or("");
}

// The decoded audio's MD5, as ffmpeg computes it.
std::string AudioMd5(const fs::path& file) {
  return fixture::tags::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a", "-f", "md5", "-"})
      .value_or("none");
}

// Every file below `folder` but the mirror's own, relative to it.
std::set<std::string> Tree(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".zentavo-mirror")) continue;
    files.insert(entry.path().lexically_relative(folder).string() + (entry.is_directory() ? "/" : ""));
  }
  return files;
}

class MirrorRun : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* album : {"Artist/Album", "Other/Record"}) fs::create_directories(source / album);
    MakeTone(source / "Artist/Album/01 One.flac", 440, "One", {"-c:a", "flac"});
    MakeTone(source / "Artist/Album/02 Two.flac", 550, "Two", {"-c:a", "flac"});
    MakeTone(source / "Other/Record/01 Three.flac", 660, "Three", {"-c:a", "flac"});
    const auto cover = fixture::tags::MakeImage(dir.path(), "jpg", 32, 32, true);
    ASSERT_TRUE(cover);
    WriteBytes(source / "Artist/Album/cover.jpg", *cover);
  }

  // One run: open, survey, bring in step. The outcome, or a failure of the test.
  MirrorOutcome RunMirror(bool confirmed = false) {
    std::string reason;
    auto session = MirrorSession::Open({source, output, false, std::nullopt}, stop, reason);
    EXPECT_TRUE(session) << reason;
    if (!session) return {};
    SourceWalk walk;
    std::vector<ClassifiedSource> classified;
    EXPECT_TRUE(session->Survey([&](SourceSeen& seen) { Describe(seen); }, walk, classified, reason)) << reason;
    MirrorActions actions;
    // ffmpeg writes elsewhere and the copy into the unfinished file is made
    // here, as the engine writes it in-process: a killed run's ffmpeg
    // cannot then bring an output name back to life.
    actions.convert = [&](const fs::path& from, const fs::path& to, std::string& why) {
      const fs::path encoded = dir / ("encoded-" + std::to_string(getpid()) + ".ogg");
      const auto done = fixture::tags::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", from.string(), "-map",
                                                "0:a", "-c:a", "libvorbis", "-q:a", quality, encoded.string()});
      std::error_code error;
      if (!done || !fs::copy_file(encoded, to, fs::copy_options::overwrite_existing, error)) {
        why = "ffmpeg failed";
        return false;
      }
      return true;
    };
    actions.tagsOf = [](const fs::path& from) { return ReadFileTags(from); };
    actions.target = AudioFormat::Ogg;
    actions.confirmed = confirmed;
    actions.copyCovers = true;
    return BringInStep(*session, walk.sources, classified, actions, stop);
  }

  void Describe(SourceSeen& seen) const {
    seen.choices = "ogg q" + quality;
    fs::path path = fs::path(seen.sourcePath).replace_extension(".ogg");
    if (flatPattern) {
      const std::string folder = path.parent_path().parent_path().string() + " - " + path.parent_path().filename().string();
      path = fs::path(folder) / path.filename();
    }
    seen.outputPath = path.string();
  }

  std::vector<OutputRow> Rows() {
    std::string reason;
    auto manifest = Manifest::Open(output / Manifest::kFileName, false, reason);
    std::vector<OutputRow> rows;
    EXPECT_TRUE(manifest && manifest->LoadOutputs(rows, reason)) << reason;
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.outputPath < b.outputPath; });
    return rows;
  }

  fixture::TempDir dir;
  const fs::path source = dir / "My Music";
  const fs::path output = dir / "Phone Music";
  std::atomic<bool> stop{false};
  std::string quality = "2";
  bool flatPattern = false;
};

TEST_F(MirrorRun, KeepsTheOutputsInStepThroughEveryKindOfChange) {
  MirrorOutcome outcome = RunMirror();
  EXPECT_EQ(outcome.converted, 3);
  EXPECT_TRUE(outcome.failures.empty()) << outcome.failures.front();
  const std::set<std::string> first = {"Artist/", "Artist/Album/", "Artist/Album/01 One.ogg", "Artist/Album/02 Two.ogg",
                                       "Artist/Album/cover.jpg", "Other/", "Other/Record/", "Other/Record/01 Three.ogg"};
  EXPECT_EQ(Tree(output), first);
  EXPECT_EQ(Title(output / "Artist/Album/01 One.ogg"), "One\n");
  EXPECT_EQ(ReadBytes(output / "Artist/Album/cover.jpg"), ReadBytes(source / "Artist/Album/cover.jpg"));
  EXPECT_EQ(Rows().size(), 3u);

  // Nothing changed: nothing touched.
  const auto before = StampOf(output / "Artist/Album/01 One.ogg");
  outcome = RunMirror();
  EXPECT_EQ(outcome.unchanged, 3);
  EXPECT_EQ(outcome.converted + outcome.retagged + outcome.moved + outcome.removed, 0);
  EXPECT_EQ(StampOf(output / "Artist/Album/01 One.ogg"), before);

  // New tags: the output is retagged, its audio left as it was.
  const std::string oneAudio = AudioMd5(output / "Artist/Album/01 One.ogg");
  Tool({"metaflac", "--remove-tag=TITLE", "--set-tag=TITLE=Uno", (source / "Artist/Album/01 One.flac").string()});
  outcome = RunMirror();
  EXPECT_EQ(outcome.retagged, 1);
  EXPECT_EQ(outcome.converted, 0);
  EXPECT_EQ(Title(output / "Artist/Album/01 One.ogg"), "Uno\n");
  EXPECT_EQ(AudioMd5(output / "Artist/Album/01 One.ogg"), oneAudio);

  // New audio: converted again.
  const std::string twoAudio = AudioMd5(output / "Artist/Album/02 Two.ogg");
  MakeTone(source / "Artist/Album/02 Two.flac", 880, "Two", {"-c:a", "flac"});
  outcome = RunMirror();
  EXPECT_EQ(outcome.converted, 1);
  EXPECT_NE(AudioMd5(output / "Artist/Album/02 Two.ogg"), twoAudio);

  // A new cover: the album's outputs are retagged and the copy replaced.
  const auto cover = fixture::tags::MakeImage(dir.path(), "jpg", 48, 48, true);
  ASSERT_TRUE(cover);
  WriteBytes(source / "Artist/Album/cover.jpg", *cover);
  outcome = RunMirror();
  EXPECT_EQ(outcome.retagged, 2);
  EXPECT_EQ(ReadBytes(output / "Artist/Album/cover.jpg"), ReadBytes(source / "Artist/Album/cover.jpg"));

  // A renamed folder: its outputs move, the old folders go.
  fs::rename(source / "Other/Record", source / "Other/Record (2001)");
  outcome = RunMirror();
  EXPECT_EQ(outcome.moved, 1);
  EXPECT_EQ(outcome.converted, 0);
  EXPECT_TRUE(fs::exists(output / "Other/Record (2001)/01 Three.ogg"));
  EXPECT_FALSE(fs::exists(output / "Other/Record"));

  // A deleted source: one of three outputs needs a yes, then it goes.
  fs::remove(source / "Artist/Album/01 One.flac");
  outcome = RunMirror();
  EXPECT_EQ(outcome.removed, 0);
  EXPECT_NE(outcome.refusal.find("--yes"), std::string::npos) << outcome.refusal;
  EXPECT_TRUE(fs::exists(output / "Artist/Album/01 One.ogg"));
  outcome = RunMirror(true);
  EXPECT_EQ(outcome.removed, 1);
  EXPECT_FALSE(fs::exists(output / "Artist/Album/01 One.ogg"));

  // A new pattern: every output moves (none is converted again), and the
  // folders and covers of the old names go with the last of their outputs.
  std::ofstream(output / "Other/mine.txt") << "the user's own";
  flatPattern = true;
  const std::string threeAudio = AudioMd5(output / "Other/Record (2001)/01 Three.ogg");
  outcome = RunMirror();
  EXPECT_EQ(outcome.moved, 2);
  EXPECT_EQ(outcome.converted, 0);
  const std::set<std::string> flat = {"Artist - Album/", "Artist - Album/02 Two.ogg", "Artist - Album/cover.jpg",
                                      "Other - Record (2001)/", "Other - Record (2001)/01 Three.ogg",
                                      "Other/", "Other/mine.txt"};
  EXPECT_EQ(Tree(output), flat);
  EXPECT_EQ(AudioMd5(output / "Other - Record (2001)/01 Three.ogg"), threeAudio);

  // New choices: everything is converted again, in place.
  quality = "6";
  outcome = RunMirror();
  EXPECT_EQ(outcome.converted, 2);
  EXPECT_EQ(Tree(output), flat);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  for (const OutputRow& row : rows) {
    EXPECT_EQ(row.choices, "ogg q6");
    EXPECT_EQ(StampOf(output / row.outputPath)->size, row.outputSize) << row.outputPath;
  }
}

// A file the mirror did not make is never replaced: the source it stands in
// the way of fails, and with a failure nothing is removed.
TEST_F(MirrorRun, NeverReplacesAFileItDidNotMakeAndThenRemovesNothing) {
  ASSERT_EQ(RunMirror().converted, 3);
  fs::remove(source / "Artist/Album/02 Two.flac");
  MakeTone(source / "Artist/Album/03 New.flac", 990, "New", {"-c:a", "flac"});
  std::ofstream(output / "Artist/Album/03 New.ogg") << "someone's own file";
  const MirrorOutcome outcome = RunMirror(true);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_NE(outcome.failures[0].find("not made by the mirror"), std::string::npos) << outcome.failures[0];
  EXPECT_EQ(ReadBytes(output / "Artist/Album/03 New.ogg"), "someone's own file");
  EXPECT_EQ(outcome.removed, 0);
  EXPECT_NE(outcome.refusal.find("failures"), std::string::npos) << outcome.refusal;
  EXPECT_TRUE(fs::exists(output / "Artist/Album/02 Two.ogg"));
}

TEST_F(MirrorRun, RefusesAnotherSourcesMirrorAFolderOfOtherFilesAndASecondRun) {
  ASSERT_EQ(RunMirror().converted, 3);
  std::string reason;
  const std::atomic<bool> dontWait{true};
  {
    auto first = MirrorSession::Open({source, output, false, std::nullopt}, stop, reason);
    ASSERT_TRUE(first) << reason;
    EXPECT_FALSE(MirrorSession::Open({source, output, false, std::nullopt}, dontWait, reason));
    EXPECT_NE(reason.find("in use by process"), std::string::npos) << reason;
  }
  fs::create_directories(dir / "Other Music");
  EXPECT_FALSE(MirrorSession::Open({dir / "Other Music", output, false, std::nullopt}, stop, reason));
  EXPECT_NE(reason.find("holds the mirror of"), std::string::npos) << reason;

  fs::create_directories(dir / "Stuff");
  std::ofstream(dir / "Stuff/notes.txt") << "mine";
  EXPECT_FALSE(MirrorSession::Open({source, dir / "Stuff", false, std::nullopt}, stop, reason));
  EXPECT_NE(reason.find("--adopt"), std::string::npos) << reason;
  EXPECT_EQ(Tree(dir / "Stuff"), std::set<std::string>{"notes.txt"});

  // A saved mirror's card, unmounted: its empty mount point is not started afresh.
  const auto identity = IdentityOf(output, reason);
  ASSERT_TRUE(identity);
  fs::rename(output, dir / "Elsewhere");
  fs::create_directories(output);
  EXPECT_FALSE(MirrorSession::Open({source, output, false, identity}, stop, reason));
  EXPECT_NE(reason.find("mount it"), std::string::npos) << reason;
  EXPECT_TRUE(fs::is_empty(output));

  std::ofstream(dir / "a file") << "x";
  EXPECT_FALSE(MirrorSession::Open({dir / "a file", dir / "Out", false, std::nullopt}, stop, reason));
  EXPECT_NE(reason.find("is a file"), std::string::npos) << reason;
}

}  // namespace

namespace {

// A run killed (kill -9) at a random point: the next run gives the tree, the
// tags and the manifest an undisturbed run gives.
TEST_F(MirrorRun, ARunKilledAtARandomPointIsCompletedByTheNext) {
  const auto change = [&] {
    Tool({"metaflac", "--remove-tag=TITLE", "--set-tag=TITLE=Uno", (source / "Artist/Album/01 One.flac").string()});
    MakeTone(source / "Artist/Album/02 Two.flac", 880, "Two", {"-c:a", "flac"});
    MakeTone(source / "Other/Record/02 Four.flac", 990, "Four", {"-c:a", "flac"});
    flatPattern = true;
  };
  const std::set<std::string> expected = {"Artist - Album/", "Artist - Album/01 One.ogg", "Artist - Album/02 Two.ogg",
                                          "Artist - Album/cover.jpg", "Other - Record/", "Other - Record/01 Three.ogg",
                                          "Other - Record/02 Four.ogg"};
  ASSERT_EQ(RunMirror().converted, 3);
  change();
  // How long the changed run takes undisturbed, to spread the kills over it.
  const auto start = std::chrono::steady_clock::now();
  const MirrorOutcome undisturbed = RunMirror();
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(undisturbed.failures.empty());
  ASSERT_EQ(Tree(output), expected);

  std::mt19937 random(45);
  for (int round = 0; round < 5; ++round) {
    fs::remove_all(source);
    fs::remove_all(output);
    flatPattern = false;
    SetUp();
    ASSERT_EQ(RunMirror().converted, 3);
    change();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RunMirror();
      _exit(0);
    }
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, runTime.count())(random)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const MirrorOutcome rerun = RunMirror();
    EXPECT_TRUE(rerun.failures.empty()) << "round " << round << ": " << rerun.failures.front();
    EXPECT_EQ(Tree(output), expected) << "round " << round;
    EXPECT_EQ(Title(output / "Artist - Album/01 One.ogg"), "Uno\n") << "round " << round;
    const auto rows = Rows();
    EXPECT_EQ(rows.size(), 4u) << "round " << round;
    for (const OutputRow& row : rows) EXPECT_EQ(StampOf(output / row.outputPath)->size, row.outputSize) << row.outputPath;
  }
}

}  // namespace

namespace {

// A full disk during a retag: the run says so, the output and its row stay
// as they were, and the next run (with room again) retags it.
TEST_F(MirrorRun, AFullDiskDuringARetagLosesNothing) {
  fs::create_directories(output);
  if (mount("zentavo-full", output.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> unmount(
      &output, [](const fs::path* point) { umount2(point->c_str(), MNT_DETACH); });
  ASSERT_EQ(RunMirror().converted, 3);
  const std::string before = ReadBytes(output / "Artist/Album/01 One.ogg");
  const auto rowsBefore = Rows();
  // Fill what is left.
  {
    std::ofstream filler(output / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  Tool({"metaflac", "--remove-tag=TITLE", "--set-tag=TITLE=Uno", (source / "Artist/Album/01 One.flac").string()});
  MirrorOutcome outcome = RunMirror();
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.retagged, 0);
  EXPECT_EQ(ReadBytes(output / "Artist/Album/01 One.ogg"), before);
  EXPECT_EQ(Rows(), rowsBefore);
  for (const auto& entry : fs::recursive_directory_iterator(output)) {
    EXPECT_FALSE(IsUnfinishedName(entry.path().filename().string())) << entry.path();
  }

  fs::remove(output / "filler");
  outcome = RunMirror();
  EXPECT_EQ(outcome.retagged, 1);
  EXPECT_EQ(Title(output / "Artist/Album/01 One.ogg"), "Uno\n");
}

}  // namespace

// One run split in shares, as scripts and schedulers drive it: the shares'
// outputs are those of one run, their results join into its tally and
// playlist, and what cannot make a share or a joined run is refused.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/media_fixture.h"
#include "support/folder_tree_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string err;
};

class SplitRun : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a/Song.wav", "b/Song.wav", "c/Song.wav", "Tune.wav", "d/Tune.wav", "Other.wav"}) {
      fs::create_directories((dir_ / "src" / name).parent_path());
      const fixture::PcmFormat pcm{44100, 2, 16};
      ASSERT_TRUE(fixture::WriteWav(dir_ / "src" / name, pcm, fixture::MakeSine(pcm, 0.2)));
    }
  }

  // The program with a private settings folder, in the test's folder, with
  // `environment` ("NAME=value ...") before it.
  Outcome Run(const std::vector<std::string>& args, const std::string& environment = "",
              const std::string& out = "/dev/null") {
    std::string line = "cd " + fixture::ShellQuoted(dir_.path().string()) + " && env -u SLURM_ARRAY_TASK_ID -u JOB_COMPLETION_INDEX XDG_DATA_HOME=" +
                       fixture::ShellQuoted((dir_ / "data").string()) + " " + environment + " " + fixture::ShellQuoted(ZENTAVO_CONVERT);
    for (const std::string& arg : args) line += " " + fixture::ShellQuoted(arg);
    line += " >" + fixture::ShellQuoted(out) + " 2>" + fixture::ShellQuoted((dir_ / "err.txt").string());
    const int status = std::system(line.c_str());
    std::ifstream err(dir_ / "err.txt");
    std::stringstream text;
    text << err.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
  }

  // Share `index` of `count` into "split", its results in "index.jsonl".
  Outcome Share(size_t index, size_t count, const std::string& target = "flac") {
    return Run({"-r", "-f", target, "-o", "split", "-y", "--shard", std::to_string(index) + "/" + std::to_string(count),
                "--results", std::to_string(index) + ".jsonl", "src"});
  }

  fixture::TempDir dir_;
};

std::string TextOf(const fs::path& path) {
  const std::vector<uint8_t> bytes = fixture::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(SplitRun, SharesMakeTheOneRunOutputsAndJoinIntoItsTallyAndPlaylist) {
  ASSERT_EQ(Run({"-r", "-f", "flac", "-o", "one", "--playlist", "All.m3u8", "src"}).status, 0);
  for (size_t index = 1; index <= 3; ++index) ASSERT_EQ(Share(index, 3).status, 0) << index;
  const Outcome merged = Run({"--merge-results", "--playlist", "All.m3u8", "-o", "split", "3.jsonl", "1.jsonl", "2.jsonl"});
  EXPECT_EQ(merged.status, 0) << merged.err;
  const auto one = fixture::TreeBytes(dir_ / "one");
  ASSERT_TRUE(one.count("Song (3).flac"));
  EXPECT_EQ(fixture::TreeBytes(dir_ / "split"), one);

  // A share run again finds its outputs made and does nothing more.
  const auto before = fs::last_write_time(dir_ / "split" / "Song (2).flac");
  for (size_t index = 1; index <= 3; ++index) ASSERT_EQ(Share(index, 3).status, 0);
  EXPECT_EQ(fs::last_write_time(dir_ / "split" / "Song (2).flac"), before);
  EXPECT_EQ(Run({"--merge-results", "1.jsonl", "2.jsonl", "3.jsonl"}).status, 0);
}

TEST_F(SplitRun, SharesFollowAPlanMadeBeforehand) {
  const std::string plan = (dir_ / "plan.jsonl").string();
  ASSERT_EQ(Run({"-r", "-f", "flac", "-o", "split", "--plan", "--json", "src"}, "", plan).status, 0);
  ASSERT_EQ(Run({"-r", "-f", "flac", "-o", "one", "src"}).status, 0);
  // The plan's names are the ones used: one renamed in the file is written so.
  std::string text = TextOf(plan);
  const size_t at = text.find("Song (3).flac");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 13, "Renamed.flac");
  ASSERT_TRUE(fixture::WriteText(plan, text));
  for (size_t index = 1; index <= 2; ++index) {
    const Outcome share = Run({"-r", "-f", "flac", "-o", "split", "--from-plan", plan, "--shard",
                               std::to_string(index) + "/2", "--results", std::to_string(index) + ".jsonl", "src"});
    ASSERT_EQ(share.status, 0) << share.err;
  }
  auto one = fixture::TreeBytes(dir_ / "one");
  one["Renamed.flac"] = one["Song (3).flac"];
  one.erase("Song (3).flac");
  EXPECT_EQ(fixture::TreeBytes(dir_ / "split"), one);

  // A plan file is anyone's to edit: a name outside the output folder fails its file.
  text.replace(text.find("split/Renamed.flac"), 18, "split/../escaped.flac");
  ASSERT_TRUE(fixture::WriteText(plan, text));
  const Outcome escaping = Run({"-r", "-f", "flac", "-o", "split", "--from-plan", plan, "src"});
  EXPECT_EQ(escaping.status, 1);
  EXPECT_NE(escaping.err.find("lies outside the output folder"), std::string::npos) << escaping.err;
  EXPECT_FALSE(fs::exists(dir_ / "escaped.flac"));

  // A plan of another list: fewer files, or another file at a row.
  const Outcome fewer = Run({"-f", "flac", "-o", "split", "--from-plan", plan, "src/Tune.wav"});
  EXPECT_EQ(fewer.status, 2);
  EXPECT_NE(fewer.err.find("another list"), std::string::npos) << fewer.err;
}

TEST_F(SplitRun, WhatMakesNoShareOrNoJoinedRunIsRefused) {
  ASSERT_EQ(Share(1, 2).status, 0);
  ASSERT_EQ(Share(2, 2).status, 0);
  fs::copy_file(dir_ / "1.jsonl", dir_ / "again-1.jsonl");
  // Cut in the middle of a line, as a killed share leaves it.
  const std::string whole = TextOf(dir_ / "2.jsonl");
  ASSERT_TRUE(fixture::WriteText(dir_ / "cut.jsonl", whole.substr(0, whole.size() / 2)));
  // Cut after a whole line: no end of the run.
  ASSERT_TRUE(fixture::WriteText(dir_ / "unended.jsonl", whole.substr(0, whole.find('\n') + 1)));
  std::string newer = whole;
  for (size_t at = 0; (at = newer.find("\"schema\":1", at)) != std::string::npos; ++at) newer.replace(at, 10, "\"schema\":9");
  ASSERT_TRUE(fixture::WriteText(dir_ / "newer.jsonl", newer));
  ASSERT_EQ(Run({"-r", "-f", "mp3", "-o", "other", "--shard", "2/2", "--results", "other.jsonl", "src"}).status, 0);

  struct Refused {
    std::vector<std::string> args;
    std::string environment;
    std::string said;
  };
  const Refused cases[] = {
      {{"--shard", "3/2", "-f", "flac", "src/Tune.wav"}, "", "does not exist"},
      {{"--shard", "1/0", "-f", "flac", "src/Tune.wav"}, "", "must be 1 to"},
      {{"--shard", "one/two", "-f", "flac", "src/Tune.wav"}, "", "takes I/N"},
      {{"--shard", "auto", "-f", "flac", "src/Tune.wav"}, "", "no scheduler"},
      {{"--shard", "auto", "-f", "flac", "src/Tune.wav"}, "JOB_COMPLETION_INDEX=0", "--shard-count"},
      {{"--shard", "auto", "-f", "flac", "src/Tune.wav"}, "SLURM_ARRAY_TASK_ID=5 SLURM_ARRAY_TASK_COUNT=4", "does not exist"},
      {{"--merge-results", "1.jsonl"}, "", "share 2 of 2 are missing"},
      {{"--merge-results", "1.jsonl", "again-1.jsonl"}, "", "share 1 twice"},
      {{"--merge-results", "1.jsonl", "cut.jsonl"}, "", "cut short"},
      {{"--merge-results", "1.jsonl", "unended.jsonl"}, "", "did not finish"},
      {{"--merge-results", "1.jsonl", "newer.jsonl"}, "", "version 9"},
      {{"--merge-results", "1.jsonl", "other.jsonl"}, "", "another run"},
      {{"--merge-results", "1.jsonl", "gone.jsonl"}, "", "cannot be read"},
      {{"--merge-results", "src/Tune.wav"}, "", "not a results line"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1] + " " + c.environment);
    const Outcome outcome = Run(c.args, c.environment);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
  }
}

}  // namespace

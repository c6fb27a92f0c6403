// Shares of a run split across machines: what the schedulers' variables and
// --shard give, and a partition that every machine computes alike.

#include "engine/run_shard.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/run_conversion.h"
#include "support/folder_tree_fixture.h"
#include "support/run_fixture.h"

namespace {

using Environment = std::map<std::string, std::string>;

// Captures the map by value, so the returned lookup stays usable after the caller's map is gone.
// An unset variable gives nullopt, which keeps it distinct from one set to an empty string.
EnvironmentLookup LookupIn(const Environment& environment) {
  return [environment](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

// One call of ParseShard and its outcome. errorPart is a fragment looked for in the message, and
// is read only for refused cases, so accepted ones leave it empty.
struct ShardCase {
  std::string text;
  std::optional<size_t> countOption;
  Environment environment;
  std::optional<ShardSpec> expected;  // nullopt: refused
  std::string errorPart;
};

TEST(ShardParsing, GivenAndFromTheSchedulers) {
  // Shares count from 1, whatever the scheduler counts from. Task 7 of an array from 5 to 8 is
  // share 7 - 5 + 1 = 3 of 8 - 5 + 1 = 4. A range of 1 to 7 spans seven IDs but reports four
  // tasks, so it is refused rather than numbered wrongly. A completion index of 4 with a count of
  // 4 would be share 5 of 4, hence refused too.
  const ShardCase cases[] = {
      {"2/4", {}, {}, ShardSpec{2, 4}, ""},
      {"1/1", {}, {}, ShardSpec{1, 1}, ""},
      {"3", 5, {}, ShardSpec{3, 5}, ""},
      {"5/4", {}, {}, {}, "does not exist"},
      {"0/4", {}, {}, {}, "does not exist"},
      {"1/0", {}, {}, {}, "must be 1 to"},
      {"1/", {}, {}, {}, "takes I/N"},
      {"a/b", {}, {}, {}, "takes I/N"},
      {"-1/4", {}, {}, {}, "takes I/N"},
      {"2 /4", {}, {}, {}, "takes I/N"},
      {"3", {}, {}, {}, "takes I/N"},
      // Slurm: --array=1-4 and --array=0-3 both make four shares.
      {"auto", {}, {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, ShardSpec{3, 4}, ""},
      {"auto", {}, {{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "3"},
                    {"SLURM_ARRAY_TASK_COUNT", "4"}}, ShardSpec{1, 4}, ""},
      {"auto", {}, {{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "5"}, {"SLURM_ARRAY_TASK_MAX", "8"}},
       ShardSpec{3, 4}, ""},
      {"auto", {}, {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "7"},
                    {"SLURM_ARRAY_TASK_COUNT", "4"}}, {}, "steps or gaps"},
      {"auto", {}, {{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, {}, "not a whole number"},
      {"auto", {}, {{"SLURM_ARRAY_TASK_ID", "2"}}, {}, "array's size"},
      // Kubernetes counts from 0 and says nothing of the count.
      {"auto", 4, {{"JOB_COMPLETION_INDEX", "0"}}, ShardSpec{1, 4}, ""},
      {"auto", 4, {{"JOB_COMPLETION_INDEX", "4"}}, {}, "does not exist"},
      {"auto", {}, {{"JOB_COMPLETION_INDEX", "1"}}, {}, "--shard-count"},
      {"auto", {}, {}, {}, "no scheduler"},
  };
  for (const ShardCase& c : cases) {
    // The environment is checked for emptiness first because begin() of an empty map must not be
    // dereferenced.
    SCOPED_TRACE(c.text + (c.environment.empty() ? "" : " " + c.environment.begin()->first));
    std::string error;
    const std::optional<ShardSpec> shard = ParseShard(c.text, c.countOption, LookupIn(c.environment), error);
    // An ASSERT, since the branch below dereferences c.expected whenever a shard came back. A
    // mismatch therefore ends the test and the remaining cases do not run.
    ASSERT_EQ(shard.has_value(), c.expected.has_value()) << error;
    if (shard) {
      EXPECT_EQ(shard->index, c.expected->index);
      EXPECT_EQ(shard->count, c.expected->count);
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
  }
}

std::shared_ptr<FileEntry> Entry(const std::string& path, const std::string& addedFrom = {}) {
  auto entry = std::make_shared<FileEntry>();
  entry->path = path;
  entry->addedFrom = addedFrom;
  return entry;
}

// The two lists differ only in where the share is mounted, so equal keys show that the mount point
// stays out of them. Were it included, two machines could both take a row or both leave it.
TEST(ShardPartition, EveryRowInExactlyOneShareAlikeOnEveryMount) {
  EntryList here, there;
  for (int i = 0; i < 200; ++i) {
    const std::string below = "lib/artist " + std::to_string(i % 7) + "/track " + std::to_string(i) + ".flac";
    here.push_back(Entry("/mnt/nfs/" + below, "/mnt/nfs/lib"));
    there.push_back(Entry("/srv/share/" + below, "/srv/share/lib"));
  }
  const std::vector<std::string> keysHere = ShardKeys(here, {});
  EXPECT_EQ(keysHere, ShardKeys(there, {}));
  // An even split of the 200 rows would be 50 per share; the lower bound of 20 checked below
  // leaves room for a hash's natural unevenness.
  std::vector<size_t> perShare(4, 0);
  for (size_t row = 0; row < here.size(); ++row) {
    size_t owners = 0;
    // Counting owners catches both failures: 0 means a row no machine converts, 2 or more a row
    // converted repeatedly.
    for (size_t index = 1; index <= 4; ++index) owners += InShard(keysHere, row, ShardSpec{index, 4}) ? 1 : 0;
    EXPECT_EQ(owners, 1u);
    // ShardOfKey counts from 1, the vector from 0.
    ++perShare[ShardOfKey(keysHere[row], 4) - 1];
  }
  // A hash that puts everything in one share would pass the test above.
  for (const size_t count : perShare) EXPECT_GT(count, 20u);
  // Fixed for good: plans written by one version are split alike by the next.
  // (FNV-1a 64 of the key, modulo the count, plus one.)
  EXPECT_EQ(ShardOfKey("file\x1flib/a.flac", 4), 2u);
  // Modulo 4 sees only the hash's two lowest bits, while modulo 1000 depends on the whole value.
  // The two results agree: 570 - 1 = 569, and 569 modulo 4, plus one, is 2.
  EXPECT_EQ(ShardOfKey("file\x1flib/a.flac", 1000), 570u);
  EXPECT_EQ(ShardOfKey("", 1), 1u);
}

TEST(ShardPartition, TracksOfOneImageStayTogether) {
  EntryList rows;
  for (int track = 0; track < 30; ++track) {
    auto entry = Entry("/music/live.flac");
    // Each row gets an ImageTrack object of its own, so equal keys cannot come from a shared
    // pointer.
    entry->imageTrack = std::make_shared<ImageTrack>();
    rows.push_back(entry);
  }
  const std::vector<std::string> keys = ShardKeys(rows, {});
  // One distinct key means one share for any count, because the share is computed from the key and
  // the count alone.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 1u);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

class SharedRun : public fixture::RunFixture {
 protected:
  // Rows whose names collide across shares: "Song" three times, two in
  // folders of their own, and a source named as another row's output.
  EntryList Rows() {
    const fixture::PcmFormat pcm{44100, 2, 16};
    EntryList rows;
    for (const char* path : {"a/Song.wav", "b/Song.wav", "Song.wav", "Other.wav", "c/Other.wav", "d/Tune.wav",
                             "e/Tune.wav", "f/Tune.wav"})
      rows.push_back(WavSourceAt(dir_ / "src" / path, pcm, 0.3));
    return rows;
  }

  // Changes the fixture's shared settings_, so each call replaces the output folder set by the one
  // before. The test finishes its first run before asking for the second request.
  RunRequest Request(const EntryList& rows, const fs::path& out) {
    settings_.exportFormat = ToInt(AudioFormat::Flac);
    settings_.outputFolder = out.string();
    return MakeRunRequest(settings_, rows, intermediateFolder());
  }
};

TEST_F(SharedRun, SharesRunOneAfterAnotherMakeTheOneMachineFiles) {
  const EntryList rows = Rows();
  fs::create_directories(dir_ / "one");
  RunConversion(Request(rows, dir_ / "one"), &view_, runState_);

  const RunRequest whole = Request(rows, dir_ / "split");
  // Planned once for the whole list, before anything is written to this folder; all three shares
  // take their output names from this plan.
  const RunPlan plan = MakeRunPlan(whole);
  std::set<size_t> seen;
  for (size_t index = 1; index <= 3; ++index) {
    const ShareOfRun share = ShareOf(whole, plan, ShardSpec{index, 3});
    for (size_t i = 0; i < share.listRows.size(); ++i) {
      // listRows maps a position in the share to the row's index in the whole list. The insert
      // fails if an earlier share already had that row.
      EXPECT_TRUE(seen.insert(share.listRows[i]).second);
      EXPECT_EQ(share.request.plannedOutputs[i], plan.jobs[share.listRows[i]].output);
    }
    // Runs inside the loop, so later shares start with earlier shares' files already in the folder
    // and must still write the planned names.
    RunConversion(share.request, &view_, runState_);
  }
  // With duplicates ruled out above, an equal size means no row was left out.
  EXPECT_EQ(seen.size(), rows.size());
  const auto one = fixture::TreeBytes(dir_ / "one");
  // One file per row: had two colliding names overwritten each other, fewer than eight would
  // remain.
  EXPECT_EQ(one.size(), rows.size());
  EXPECT_TRUE(one.count("Song (3).flac")) << "the fixture must collide";
  EXPECT_EQ(fixture::TreeBytes(dir_ / "split"), one);
}

}  // namespace

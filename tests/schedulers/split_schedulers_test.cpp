// One conversion split by the schedulers people run, for real: GNU parallel
// running four shares, and a single-node Slurm cluster (started here in a
// private folder) running the shipped job-array script, one task killed in
// the middle and requeued. Either way the outputs and the playlist are byte
// for byte those of one run on one machine.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "support/media_fixture.h"
#include "support/folder_tree_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs a shell line; its exit status, and what it printed when asked.
int Shell(const std::string& line, std::string* out = nullptr) {
  if (out == nullptr) {
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, got);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) { return Shell("command -v " + name + " >/dev/null 2>&1") == 0; }

// Waits for `done`, giving up after a time no healthy machine needs.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds patience = 300s) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class SplitSchedulers : public testing::Test {
 protected:
  void SetUp() override {
    // Three albums whose titles collide within each, so names are numbered
    // and album gain needs every track of an album in one share.
    for (int album = 1; album <= 3; ++album) {
      const fs::path folder = dir_ / "music" / ("Artist " + std::to_string(album)) / ("Album " + std::to_string(album));
      fs::create_directories(folder);
      for (int track = 1; track <= 4; ++track) {
        const std::string line =
            "ffmpeg -nostdin -loglevel error -f lavfi -i 'sine=f=" + std::to_string(150 * track + 40 * album) +
            ":d=40' -ac 2 -ar 44100 -metadata title='Song " + std::to_string(track % 2) + "' -metadata album='Album " +
            std::to_string(album) + "' -metadata artist='Artist " + std::to_string(album) + "' -metadata track=" +
            std::to_string(track) + " " + fixture::ShellQuoted((folder / ("0" + std::to_string(track) + " track.flac")).string());
        ASSERT_EQ(Shell(line), 0) << line;
      }
    }
    environment_ = "XDG_DATA_HOME=" + fixture::ShellQuoted((dir_ / "data").string()) + " ";
    ASSERT_EQ(Shell("cd " + fixture::ShellQuoted(dir_.path().string()) + " && " + environment_ + fixture::ShellQuoted(ZENTAVO_CONVERT) + " " +
                    kOptions + " --playlist All.m3u8 -o one -r -y music >/dev/null 2>&1"),
              0);
    ASSERT_TRUE(fixture::TreeBytes(dir_ / "one").count("Album 2/Song 1 (2).mp3"));
  }

  // Joins the shares' results into the run's playlist beside the outputs.
  void ExpectTheOneRun(const fs::path& out, const fs::path& results) {
    std::string said;
    EXPECT_EQ(Shell(environment_ + fixture::ShellQuoted(ZENTAVO_CONVERT) + " --merge-results --playlist All.m3u8 -o " +
                        fixture::ShellQuoted(out.string()) + " " + fixture::ShellQuoted(results.string()) + "/*.jsonl 2>&1",
                    &said),
              0)
        << said;
    EXPECT_NE(said.find("done: "), std::string::npos) << said;
    const auto split = fixture::TreeBytes(out), one = fixture::TreeBytes(dir_ / "one");
    for (const auto& [name, bytes] : one) {
      const auto found = split.find(name);
      if (found == split.end()) ADD_FAILURE() << name << " is missing";
      else if (found->second != bytes) ADD_FAILURE() << name << " differs";
    }
    for (const auto& [name, bytes] : split)
      if (!one.count(name)) ADD_FAILURE() << name << " should not be there";
  }

  static constexpr const char* kOptions = "-f mp3 --name {album}/{title} --replaygain album";
  fixture::TempDir dir_;
  std::string environment_;
};

TEST_F(SplitSchedulers, GnuParallelRunsFourSharesOfOneList) {
  if (!HaveTool("parallel")) GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps.sh installs it)";
  fs::create_directories(dir_ / "results");
  const std::string line = "cd " + fixture::ShellQuoted(dir_.path().string()) + " && " + environment_ +
                           "parallel --will-cite -j4 " + fixture::ShellQuoted(ZENTAVO_CONVERT) + " " + kOptions +
                           " -r -y -o split --shard {#}/4 --results results/{#}.jsonl music ::: 1 2 3 4 >/dev/null 2>&1";
  ASSERT_EQ(Shell(line), 0) << line;
  ExpectTheOneRun(dir_ / "split", dir_ / "results");
}

// Two ports in a row that nothing listens on now.
std::optional<uint16_t> FreePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int first = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof address;
    bind(first, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(first, reinterpret_cast<sockaddr*>(&address), &size);
    const uint16_t port = ntohs(address.sin_port);
    const int second = socket(AF_INET, SOCK_STREAM, 0);
    address.sin_port = htons(static_cast<uint16_t>(port + 1));
    const bool free = port < 65000 && bind(second, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(first);
    close(second);
    if (free) return port;
  }
  return std::nullopt;
}

// The cluster of the test's own, stopped whatever the test's outcome.
class SlurmCluster {
 public:
  explicit SlurmCluster(fs::path folder) : folder_(std::move(folder)) {}
  ~SlurmCluster() { Shell(Script() + " stop " + fixture::ShellQuoted(folder_.string()) + " >/dev/null 2>&1"); }

  bool Start(std::string& said) {
    const std::optional<uint16_t> port = FreePortPair();
    if (!port) return false;
    return Shell(Script() + " start " + fixture::ShellQuoted(folder_.string()) + " " + std::to_string(*port) + " 2>&1", &said) == 0;
  }
  std::string Environment() const { return "SLURM_CONF=" + fixture::ShellQuoted((folder_ / "slurm.conf").string()) + " "; }

 private:
  static std::string Script() { return fixture::ShellQuoted(std::string(ZENTAVO_SOURCE_DIR) + "/tests/support/slurm_cluster.sh"); }
  fs::path folder_;
};

// The processes that hold `file` open.
std::vector<pid_t> ProcessesWithOpen(const fs::path& file) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", error))
      if (fs::read_symlink(fd.path(), error) == file) found.push_back(std::stoi(name));
  }
  return found;
}

std::string TextOf(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(SplitSchedulers, SlurmArrayWithATaskKilledAndRequeued) {
  for (const char* tool : {"slurmctld", "slurmd", "munged", "sbatch"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs slurm-wlm and munge)";
  SlurmCluster cluster(dir_ / "slurm");
  std::string said;
  ASSERT_TRUE(cluster.Start(said)) << said;

  const fs::path results = dir_ / "results";
  std::string submitted;
  const std::string submit =
      "cd " + fixture::ShellQuoted(dir_.path().string()) + " && " + cluster.Environment() + environment_ +
      "MUSIC=music OUT=split RESULTS=results ZENTAVO_CONVERT=" + fixture::ShellQuoted(ZENTAVO_CONVERT) +
      " ZENTAVO_OPTIONS='" + kOptions + " -j 1' sbatch --parsable --array=1-4 -o " + fixture::ShellQuoted((dir_ / "task-%a.log").string()) +
      " " + fixture::ShellQuoted(std::string(ZENTAVO_SOURCE_DIR) + "/doc/examples/zentavo-array.sbatch");
  ASSERT_EQ(Shell(submit, &submitted), 0) << submitted;
  const std::string job = submitted.substr(0, submitted.find_first_of(";\n"));

  // A task with files to convert is killed (SIGKILL) once it has finished
  // one: stopped whenever the test looks, so it cannot end on its own
  // meanwhile. (A task whose share holds no file ends at once.)
  std::optional<fs::path> victim;
  std::vector<pid_t> holders;
  ASSERT_TRUE(WaitFor([&] {
    for (int task = 1; task <= 4 && !victim; ++task) {
      const fs::path file = fs::absolute(results / (std::to_string(task) + ".jsonl"));
      holders = ProcessesWithOpen(file);
      for (const pid_t pid : holders) kill(pid, SIGSTOP);
      if (!holders.empty() && TextOf(file).find("\"plan\"") != std::string::npos) victim = file;
      else for (const pid_t pid : holders) kill(pid, SIGCONT);
    }
    return victim.has_value();
  })) << "no task with files to convert was seen running";
  bool killedMidway = false;
  for (int look = 0; look < 100000 && !killedMidway; ++look) {
    if (TextOf(*victim).find("\"job-end\"") != std::string::npos) {
      for (const pid_t pid : holders) kill(pid, SIGKILL);
      killedMidway = true;
      break;
    }
    for (const pid_t pid : holders) kill(pid, SIGCONT);
    std::this_thread::sleep_for(2ms);
    for (const pid_t pid : holders) kill(pid, SIGSTOP);
  }
  for (const pid_t pid : holders) kill(pid, killedMidway ? SIGKILL : SIGCONT);
  ASSERT_TRUE(killedMidway);
  ASSERT_EQ(TextOf(*victim).find("\"run-end\""), std::string::npos) << "the task had ended before it was killed";
  const std::string task = job + "_" + victim->stem().string();

  const auto queued = [&](const std::string& which) {
    std::string text;
    Shell(cluster.Environment() + "squeue -h -j " + which + " -o %T 2>/dev/null", &text);
    return text;
  };
  // The killed task ends as failed; requeued, it runs again and does what is left.
  ASSERT_TRUE(WaitFor([&] { return queued(task).find("RUNNING") == std::string::npos; }));
  std::string requeued;
  ASSERT_EQ(Shell(cluster.Environment() + "scontrol requeue " + task + " 2>&1", &requeued), 0) << requeued;
  // Slurm holds a requeued task for two minutes; the test has no reason to wait.
  ASSERT_TRUE(WaitFor([&] { return queued(task).find("PENDING") != std::string::npos; }));
  Shell(cluster.Environment() + "scontrol update JobId=" + task + " StartTime=now >/dev/null 2>&1");
  ASSERT_TRUE(WaitFor([&] {
    return queued(job).empty() && TextOf(*victim).find("\"run-end\"") != std::string::npos;
  })) << TextOf(dir_ / ("task-" + victim->stem().string() + ".log"));
  // The second attempt found the first one's outputs done.
  EXPECT_NE(TextOf(*victim).find("\"upToDate\":"), std::string::npos);
  ExpectTheOneRun(dir_ / "split", results);
  if (HasFailure()) Shell("cp -r " + fixture::ShellQuoted(dir_.path().string()) + " /tmp/slurm-failure");
  // Nothing half-made of the killed attempt is left.
  for (const auto& item : fs::recursive_directory_iterator(dir_ / "split"))
    EXPECT_EQ(item.path().filename().string().find("zentavo-partial"), std::string::npos) << item.path();
}

}  // namespace

// zentavo-convert --plan and --json as scripts use them: a plan that writes
// nothing and names what the run then writes, JSON lines that follow the
// published schema (checked by an independent validator), and a run that
// refuses to start when its outputs cannot fit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <QJsonDocument>
#include <QJsonObject>

#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

QJsonObject Parsed(const std::string& line) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

std::string Field(const QJsonObject& object, const char* key) { return object[key].toString().toStdString(); }

// The schema shipped with the program, beside this test in the source tree.
fs::path SchemaFile() { return fs::path(__FILE__).parent_path().parent_path().parent_path() / "doc" / "zentavo-results.schema.json"; }

class CliPlan : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "tmp");
  }

  // Starts the program in the test folder with a private settings folder
  // and TMPDIR; stdin is /dev/null, stdout and stderr go to files outside it.
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> env = {"XDG_DATA_HOME=" + (dir_ / "data").string(), "HOME=" + dir_.path().string(),
                                    "TMPDIR=" + (dir_ / "tmp").string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {ZENTAVO_CONVERT};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (logs_ / "stdout").string();
    const std::string err = (logs_ / "stderr").string();
    // Nothing of an earlier run may be read as this one's.
    fs::remove(out);
    fs::remove(err);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(127);
      dup2(open("/dev/null", O_RDONLY), 0);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    return pid;
  }

  // Waits for the program; `meanwhile` is called with its output so far
  // until it returns true (a test sends a signal from there).
  Result Wait(pid_t pid, const std::function<bool(const std::string&)>& meanwhile = nullptr) {
    int status = 0;
    bool done = meanwhile == nullptr;
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > patience) {
        ADD_FAILURE() << "the program did not end";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      if (!done) done = meanwhile(ReadText(logs_ / "stdout"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadText(logs_ / "stdout"),
            ReadText(logs_ / "stderr")};
  }

  Result Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

  fs::path Wav(const fs::path& relative, double seconds) {
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    const fixture::PcmFormat pcm{44100, 2, 16};
    EXPECT_TRUE(fixture::WriteWav(path, pcm, fixture::MakeSine(pcm, seconds)));
    return path;
  }

  // Every file and folder below the test folder: its kind, size, mode and
  // time of last change.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(dir_.path())) {
      struct stat info {};
      lstat(item.path().c_str(), &info);
      tree[item.path().string()] = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
                                   std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return tree;
  }

  // Every line validated against the schema by python3-jsonschema; its
  // complaint, empty when all follow it.
  std::string SchemaComplaint(const std::string& lines) const {
    const fs::path file = logs_ / "lines.jsonl";
    std::ofstream(file, std::ios::binary) << lines;
    const std::string script =
        "import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "jsonschema.Draft202012Validator.check_schema(schema)\n"
        "validator = jsonschema.Draft202012Validator(schema)\n"
        "for number, line in enumerate(open(sys.argv[2], encoding='utf-8'), 1):\n"
        "    for error in validator.iter_errors(json.loads(line)):\n"
        "        print(f'line {number}: {error.message}')\n";
    std::ofstream(logs_ / "check.py") << script;
    const std::string command = "python3 '" + (logs_ / "check.py").string() + "' '" + SchemaFile().string() + "' '" +
                                file.string() + "' > '" + (logs_ / "complaint").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::string complaint = ReadText(logs_ / "complaint");
    if (status != 0 && complaint.empty()) complaint = "the validator did not run";
    return complaint;
  }

  fixture::TempDir dir_;
  fixture::TempDir logs_;
};

// The plan of a mixed list (a name two sources share, a source in the
// output folder, an up-to-date and a stale output, a folder that does not
// exist yet) touches nothing, and the run then writes exactly what it named.
TEST_F(CliPlan, PlanWritesNothingAndNamesWhatTheRunWrites) {
  Wav("src/a/Song.wav", 0.5);
  Wav("src/b/Song.wav", 0.5);
  Wav("src/Fresh.wav", 0.5);
  Wav("src/Stale.wav", 0.5);
  Wav("out/Self.wav", 0.5);
  for (const char* name : {"Fresh.wav", "Stale.wav"}) std::ofstream(dir_ / "out" / name) << "7 bytes";
  fs::last_write_time(dir_ / "out" / "Fresh.wav", fs::file_time_type::clock::now() + std::chrono::seconds(100));
  fs::last_write_time(dir_ / "out" / "Stale.wav", fs::file_time_type::clock::now() - std::chrono::seconds(100));
  const std::vector<std::string> sources = {"src/a/Song.wav", "src/b/Song.wav", "out/Self.wav", "src/Fresh.wav",
                                            "src/Stale.wav"};
  std::vector<std::string> args = {"-u", "-f", "wav", "-o", "out"};
  args.insert(args.end(), sources.begin(), sources.end());
  const auto with = [&args](std::vector<std::string> front) {
    front.insert(front.end(), args.begin(), args.end());
    return front;
  };

  const auto before = Snapshot();
  const Result text = Run(with({"--plan"}));
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(Snapshot(), before);
  EXPECT_NE(text.out.find("skip      " + (dir_ / "src/Fresh.wav").string() + " -> out/Fresh.wav: up to date"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("plan: 5 files, 4 to write (0:02 of audio), 1 skipped"), std::string::npos) << text.out;

  const Result planned = Run(with({"--plan", "--json"}));
  EXPECT_EQ(planned.status, 0) << planned.err;
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(SchemaComplaint(planned.out), "");
  std::map<std::string, std::pair<std::string, std::string>> plan;  // source -> action, output
  for (const std::string& line : Lines(planned.out)) {
    const QJsonObject object = Parsed(line);
    if (Field(object, "event") == "plan") plan[Field(object, "source")] = {Field(object, "action"), Field(object, "output")};
  }
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {(dir_ / "src/a/Song.wav").string(), {"convert", "out/Song.wav"}},
      {(dir_ / "src/b/Song.wav").string(), {"convert", "out/Song (2).wav"}},
      {(dir_ / "out/Self.wav").string(), {"convert", "out/Self (2).wav"}},
      {(dir_ / "src/Fresh.wav").string(), {"skip-up-to-date", "out/Fresh.wav"}},
      {(dir_ / "src/Stale.wav").string(), {"overwrite", "out/Stale.wav"}},
  };
  EXPECT_EQ(plan, expected);

  const Result run = Run(with({"--json"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(SchemaComplaint(run.out), "");
  size_t ended = 0;
  for (const std::string& line : Lines(run.out)) {
    const QJsonObject object = Parsed(line);
    if (Field(object, "event") != "job-end") continue;
    ++ended;
    const auto& [action, output] = plan.at(Field(object, "source"));
    EXPECT_EQ(Field(object, "result"), action == "skip-up-to-date" ? "skipped" : "converted") << line;
    if (action != "skip-up-to-date") {
      EXPECT_EQ(Field(object, "output"), output);
      EXPECT_EQ(object["bytesWritten"].toDouble(), static_cast<double>(fs::file_size(dir_ / output)));
      EXPECT_DOUBLE_EQ(object["decodedSeconds"].toDouble(), 0.5);
    }
  }
  EXPECT_EQ(ended, sources.size());
  EXPECT_EQ(ReadText(dir_ / "out/Fresh.wav"), "7 bytes");
  EXPECT_EQ(Field(Parsed(Lines(run.out).back()), "event"), "run-end");
}

// A failure, a skip and a cancel each leave their lines as the schema has
// them, the run's end last with the exit status.
TEST_F(CliPlan, JsonLinesFollowTheSchemaThroughFailureSkipAndCancel) {
  // A WAV header that promises ten seconds and holds no sample.
  const fs::path empty = dir_ / "src" / "Empty.wav";
  fs::create_directories(empty.parent_path());
  {
    const fixture::PcmFormat pcm{44100, 2, 16};
    ASSERT_TRUE(fixture::WriteWav(empty, pcm, {}));
    std::fstream header(empty, std::ios::in | std::ios::out | std::ios::binary);
    const uint32_t promised = 441000 * 4;
    header.seekp(40);
    header.write(reinterpret_cast<const char*>(&promised), 4);
  }
  const fs::path good = Wav("src/Good.wav", 0.3);
  std::ofstream(dir_ / "Kept.mp3") << "not replaced";
  const fs::path kept = Wav("src/Kept.wav", 0.3);
  std::vector<fs::path> longer;
  for (int i = 0; i < 3; ++i) longer.push_back(Wav("src/Long" + std::to_string(i) + ".wav", 60.0));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* result;  // a job-end result the run must show
  };
  const Case cases[] = {
      {"failure", {"-k", "-f", "flac", "-o", "out", empty.string(), good.string()}, 1, "failed"},
      {"skip", {"-n", "-f", "mp3", "-o", ".", kept.string(), good.string()}, 0, "skipped"},
      {"cancel", {"-j", "1", "-f", "mp3", "-o", "out", longer[0].string(), longer[1].string(), longer[2].string()},
       130, "canceled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const pid_t pid = Start(args);
    Result result;
    if (c.status == 130) {
      result = Wait(pid, [pid](const std::string& out) {
        if (out.find("\"job-start\"") == std::string::npos) return false;
        kill(pid, SIGINT);
        return true;
      });
    } else {
      result = Wait(pid);
    }
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(SchemaComplaint(result.out), "");
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_FALSE(lines.empty());
    bool shown = false;
    for (const std::string& line : lines) {
      const QJsonObject object = Parsed(line);
      ASSERT_FALSE(object.isEmpty()) << line;
      shown = shown || (Field(object, "event") == "job-end" && Field(object, "result") == c.result);
    }
    EXPECT_TRUE(shown) << result.out;
    const QJsonObject end = Parsed(lines.back());
    EXPECT_EQ(Field(end, "event"), "run-end");
    EXPECT_EQ(end["exitStatus"].toInt(), c.status);
    // The human lines are all on standard error.
    EXPECT_EQ(result.out.find("->"), std::string::npos);
  }
  EXPECT_EQ(ReadText(dir_ / "Kept.mp3"), "not replaced");
}

// A run whose outputs cannot fit refuses to start and writes nothing;
// --no-space-check lets it try.
TEST_F(CliPlan, RunThatWouldNotFitRefusesToStart) {
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); needs CAP_SYS_ADMIN";
  struct Unmount {
    fs::path folder;
    ~Unmount() { umount(folder.c_str()); }
  } unmount{small};
  const fs::path ten = Wav("src/Ten.wav", 10.0);  // 1.7 MiB, as a WAV output too

  const Result plan = Run({"--plan", "-f", "wav", "-o", small.string(), ten.string()});
  EXPECT_EQ(plan.status, 1);
  EXPECT_NE(plan.out.find(": does not fit"), std::string::npos) << plan.out;
  EXPECT_NE(plan.err.find("the outputs do not fit"), std::string::npos) << plan.err;

  const Result refused = Run({"-f", "wav", "-o", (small / "deeper").string(), ten.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the outputs do not fit: about 1.7 MiB to write on " + small.string()), std::string::npos)
      << refused.err;
  EXPECT_TRUE(fs::is_empty(small));

  const Result tried = Run({"--no-space-check", "-f", "wav", "-o", small.string(), ten.string()});
  EXPECT_EQ(tried.status, 1);
  EXPECT_EQ(tried.err.find("do not fit"), std::string::npos) << tried.err;
  EXPECT_NE(tried.err.find("cannot convert"), std::string::npos) << tried.err;
  EXPECT_TRUE(fs::is_empty(small));  // nothing half-made stays
}

}  // namespace

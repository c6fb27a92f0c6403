// zentavo-convert on input a user (or an attacker) may hand it: names that
// are empty, too long or unreachable, folders too deep to walk, sources with
// no audio or less than their header says, names with terminal escapes.
// Outputs are checked with FFmpeg's own tools.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/media_fixture.h"
#include "support/other_user.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;  // what the terminal showed, when it ran on one
};

std::string Command(const std::string& line) { return fixture::ShellOutput(line); }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HostileInput : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "src");
    const fixture::PcmFormat pcm{44100, 2, 16};
    song_ = dir_ / "src" / "Song.wav";
    ASSERT_TRUE(fixture::WriteWav(song_, pcm, fixture::MakeSine(pcm, 6.0)));
  }

  // Runs the program; `prefix` goes before it (another user's identity),
  // `onTerminal` gives it a terminal for stderr.
  Result Run(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {},
             bool onTerminal = false) {
    std::vector<std::string> all = prefix;
    all.insert(all.end(), {"/usr/bin/env", "XDG_DATA_HOME=" + (dir_ / "data").string(),
                           "HOME=" + dir_.path().string(), "TMPDIR=" + dir_.path().string(), program_.string()});
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int master = -1;
    std::string terminal;
    if (onTerminal) {
      master = posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
      terminal = ptsname(master);
    }
    const std::string out = (dir_ / "stdout").string();
    const std::string err = (dir_ / "stderr").string();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(open("/dev/null", O_RDONLY), 0);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(onTerminal ? open(terminal.c_str(), O_RDWR) : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    Result r;
    int status = 0;
    // A program that hangs fails the test instead of holding it up.
    constexpr int kPatienceSteps = 6000;
    for (int step = 0; waitpid(pid, &status, WNOHANG) != pid; ++step) {
      if (step == kPatienceSteps) {
        ADD_FAILURE() << "the program did not end";
        kill(pid, SIGKILL);
      }
      if (master >= 0) Drain(master, r.err);
      else usleep(10000);
    }
    if (master >= 0) {
      Drain(master, r.err);
      close(master);
    } else {
      r.err = ReadText(err);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadText(out);
    return r;
  }

  static void Drain(int master, std::string& shown) {
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 10) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      shown.append(buffer, static_cast<size_t>(n));
    }
  }

  fs::path Out() const { return dir_ / "out"; }

  fixture::TempDir dir_;
  fs::path song_;
  fs::path program_ = ZENTAVO_CONVERT;
};

// Names that the file system refuses or cannot resolve are named with the
// reason; the other files are converted; exit 1, never an abort.
TEST_F(HostileInput, UnusableNamesAreNamedAndTheRestGoesOn) {
  const std::string tooLong = (dir_ / std::string(250, 'a')).string() + "/" + std::string(4000, 'b');
  fs::create_directory_symlink("loop", dir_ / "loop");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* said;
    bool songConverted;
  };
  const Case cases[] = {
      {"empty name among files", {"-f", "flac", "-o", Out().string(), song_.string(), ""}, "\"\": empty file name", true},
      {"empty name to list", {"-l", ""}, "\"\": empty file name", false},
      {"empty name for tags", {"--tags", ""}, "\"\": empty file name", false},
      {"output behind a link loop", {"-f", "flac", "-o", (dir_ / "loop/sub").string(), song_.string()},
       "Too many levels of symbolic links", false},
      {"output path too long", {"-f", "flac", "-o", tooLong, song_.string()}, "File name too long", false},
      {"source path too long", {"-f", "flac", "-o", Out().string(), tooLong + "/x.wav", song_.string()},
       "file name too long", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Out());
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(fs::exists(Out() / "Song.flac"), c.songConverted);
  }
}

// Another user's private folder: its status cannot be read at all.
TEST_F(HostileInput, OutputInsideAnotherUsersPrivateFolder) {
  if (geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root to act as another user";
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                   fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir_ / "data", fs::perms::all);
  // The build folder may lie where nobody may enter (a home folder, mktemp -d).
  std::string why;
  program_ = fixture::RunnableCopy(program_, dir_.path(), fixture::kNobody, why);
  if (program_.empty()) GTEST_SKIP() << why;
  why = fixture::WhyUserCannot(fixture::kNobody, song_, R_OK);
  if (!why.empty()) GTEST_SKIP() << why;
  fs::create_directory(dir_ / "private");
  fs::permissions(dir_ / "private", fs::perms::owner_all);
  const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  const Result r = Run({"-f", "flac", "-o", (dir_ / "private/out").string(), song_.string()}, nobody);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find((dir_ / "private/out").string() + ": Permission denied"), std::string::npos) << r.err;
}

// A chain of folders whose paths outgrow the longest path: each entry that cannot be
// typed is named and counted, the rest is converted, exit 1.
TEST_F(HostileInput, RecursiveWalkNamesWhatItCannotReach) {
  const std::string name(100, 'd');
  constexpr int kDepth = 60;
  int fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < kDepth && fd >= 0; ++level) {
    mkdirat(fd, (level == 0 ? std::string("src/") + name : name).c_str(), 0755);
    const int next = openat(fd, (level == 0 ? std::string("src/") + name : name).c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  if (fd >= 0) close(fd);
  const Result r = Run({"-r", "-f", "flac", "-o", Out().string(), (dir_ / "src").string()});
  // The chain goes with a shell's help, which removes it step by step.
  Command("cd '" + (dir_ / "src").string() + "' && rm -rf " + name + " 2>/dev/null");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("1 file could not be added"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("file name too long"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(Out() / "src" / "Song.flac") || fs::exists(Out() / "Song.flac"));
}

// Where the first Ogg page with a granule position (the first of audio) starts.
size_t FirstAudioPage(const fs::path& file) {
  const std::string bytes = ReadText(file);
  constexpr size_t kHeader = 27;
  size_t at = 0;
  while (at + kHeader <= bytes.size() && bytes.compare(at, 4, "OggS") == 0) {
    int64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = granule << 8 | static_cast<unsigned char>(bytes[at + 6 + i]);
    if (granule > 0) return at;
    const size_t segments = static_cast<unsigned char>(bytes[at + 26]);
    size_t size = kHeader + segments;
    for (size_t i = 0; i < segments && at + kHeader + i < bytes.size(); ++i)
      size += static_cast<unsigned char>(bytes[at + kHeader + i]);
    at += size;
  }
  return at;
}

long Frames(const fs::path& file) {
  return std::stol(Command("ffmpeg -v error -i '" + file.string() + "' -ac 1 -f s16le - | wc -c")) / 2;
}

// Sources with no decodable audio fail with the reason and leave no output;
// a source shorter than its header is converted to what it holds, with a note.
TEST_F(HostileInput, SourcesWithoutTheAudioTheyPromise) {
  const std::string src = (dir_ / "src").string();
  const auto make = [&](const std::string& codec, const std::string& name) {
    return Command("ffmpeg -v error -y -i '" + song_.string() + "' -c:a " + codec + " '" + src + "/" + name +
                   "' && echo ok") == "ok\n";
  };
  ASSERT_TRUE(make("libvorbis", "whole.ogg"));
  ASSERT_TRUE(make("flac", "whole.flac"));
  const bool haveWma = make("wmav2", "whole.wma");
  const auto cut = [&](const std::string& from, const std::string& to, size_t bytes) {
    std::vector<char> data(bytes);
    std::ifstream(src + "/" + from, std::ios::binary).read(data.data(), static_cast<std::streamsize>(bytes));
    std::ofstream(src + "/" + to, std::ios::binary).write(data.data(), static_cast<std::streamsize>(bytes));
  };
  // The Ogg ends inside its first audio page; the FLAC at about two fifths.
  cut("whole.ogg", "Cut.ogg", FirstAudioPage(src + "/whole.ogg") + 100);
  cut("whole.flac", "Cut.flac", fs::file_size(src + "/whole.flac") * 2 / 5);
  if (haveWma) {
    // The first object after the header's own fields loses its identity.
    std::string bytes = ReadText(src + "/whole.wma");
    bytes[30] = static_cast<char>(~bytes[30]);
    std::ofstream(src + "/Flipped.wma", std::ios::binary) << bytes;
  }
  struct Case {
    const char* source;
    const char* output;
    bool converts;
    const char* said;
  };
  const Case cases[] = {
      {"Cut.ogg", "Cut.mp3", false, "Cut.ogg: no audio could be decoded"},
      {"Cut.ogg", "Cut.wav", false, "Cut.ogg: no audio could be decoded"},
      {"Flipped.wma", "Flipped.mp3", false, "Flipped.wma: no audio could be decoded"},
      {"Cut.flac", "Cut.mp3", true, "Cut.flac: the file ends at 2"},
      {"Cut.flac", "Cut.wav", true, "Cut.flac: the file ends at 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " to " + c.output);
    if (!haveWma && std::string(c.source).ends_with(".wma")) continue;
    fs::remove_all(Out());
    const std::string target = fs::path(c.output).extension().string().substr(1);
    const Result r = Run({"-f", target, "-o", Out().string(), src + "/" + c.source});
    EXPECT_EQ(r.status, c.converts ? 0 : 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(fs::exists(Out() / c.output), c.converts);
    if (c.converts) {
      // What the FLAC holds (ffmpeg's count) is what the output holds.
      const double held = static_cast<double>(Frames(src + "/" + c.source));
      EXPECT_GT(held, 44100.0);
      EXPECT_NEAR(static_cast<double>(Frames(Out() / c.output)), held, 1152.0);
    }
  }
}

// Escape sequences in a name reach a terminal as visible text.
TEST_F(HostileInput, ControlCharactersAreEscapedOnATerminal) {
  const std::string name = "evil\x1b]0;owned\x07\x1b[2J.wav";
  fixture::WriteText(dir_ / "src" / name, "");
  const Result r = Run({"-l", (dir_ / "src" / name).string()}, {}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("evil\\x1b]0;owned\\x07\\x1b[2J.wav: empty file"), std::string::npos) << r.err;
  // Not on a terminal the name is data and stays as it is.
  const Result piped = Run({"-l", (dir_ / "src" / name).string()});
  EXPECT_NE(piped.err.find(name), std::string::npos) << piped.err;
}

// Without --cd the simulated drive's variable is never read: a FIFO there
// would block a read for ever.
TEST_F(HostileInput, SimulatedDriveIsReadOnlyForCdTracks) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const Result r = Run({"-f", "flac", "-o", Out().string(), song_.string()},
                       {"/usr/bin/env", "ZENTAVO_SIMULATED_CD=" + (dir_ / "fifo").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(Out() / "Song.flac"));
}

}  // namespace

// --files-from reads a bounded list: endless input ends in an error (under a
// memory limit far below what reading it whole would take), and lists
// written on Windows (CR LF, a byte order mark) name their files.
TEST_F(HostileInput, FilesFromIsBoundedAndTakesWindowsLists) {
  std::vector<std::string> limit;
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's shadow memory needs more address space
  limit = {"/usr/bin/prlimit", "--as=" + std::to_string(size_t{1} << 30)};
#endif
  for (const bool nul : {false, true}) {
    SCOPED_TRACE(nul ? "-0" : "lines");
    std::vector<std::string> args = {"--files-from", "/dev/zero", "-f", "wav", "-o", Out().string()};
    if (nul) args.insert(args.begin(), "-0");
    const Result r = Run(args, limit);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("--files-from: /dev/zero is longer than 64 MiB"), std::string::npos) << r.err;
  }
  const fs::path other = dir_ / "src" / "Other song.wav";
  fs::copy_file(song_, other);
  fixture::WriteText(dir_ / "list", "\xEF\xBB\xBF" + song_.string() + "\r\n" + other.string() + "\r\n\r\n");
  const Result r = Run({"--files-from", (dir_ / "list").string(), "-f", "wav", "-o", Out().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(Out() / "Song.wav"));
  EXPECT_TRUE(fs::exists(Out() / "Other song.wav"));
}

// What the FLAC encoder cannot take is named as what it is.
TEST_F(HostileInput, LosslessRefusalsNameTheirReason) {
  struct Case {
    fixture::PcmFormat pcm;
    const char* says;
  };
  const Case cases[] = {
      {{768000, 2, 16}, "cannot store 2 channels at 768000 Hz, 16 bits (it takes at most 655350 Hz)"},
      {{96001, 2, 16}, "(above 65535 Hz it takes rates in steps of 10 Hz only)"},
      {{44100, 9, 16}, "cannot store 9 channels at 44100 Hz, 16 bits (it takes 1 to 8 channels)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const fs::path source = dir_ / "src" / "odd.wav";
    ASSERT_TRUE(fixture::WriteWav(source, c.pcm, fixture::MakeSine(c.pcm, 0.2)));
    const Result r = Run({"-f", "flac", "-o", Out().string(), source.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// zentavo-convert --mirror on a real folder: converts what is new, retags
// what changed only its tags, removes (with -y) what lost its source, shows
// its plan first when asked, and with --watch converts a file copied in
// slowly once it settled and ends on SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/tag_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// Each test builds a music folder in a temporary directory, mirrors it to a second folder with the
// real converter, and checks the report, the exit status and the files there. The first test
// changes its sources between runs, so each run relies on what the one before left. The last test
// starts the program as a child process, feeds it a file in two parts and stops it with a signal.
// The same command builder serves both ways of starting the program.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Single quotes keep the shell from reading anything inside them, so only the quote itself needs
// care: it closes the string, adds an escaped quote and opens the string again. The text a'b
// becomes 'a'\''b'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file that cannot be opened reads as empty, so the caller's checks fail on the text.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CliMirror : public testing::Test {
 protected:
  CliMirror() { fs::create_directories(dir_ / "data"); }

  std::string Command(const std::vector<std::string>& args) const {
    // The exec replaces the shell, and env in turn replaces itself with the converter. The process
    // id the watch test gets from fork is then the converter's, and its signal reaches the program
    // rather than a shell around it.
    std::string command = "cd " + Quoted(dir_.path()) + " && exec env -i PATH=/usr/bin:/bin HOME=" +
                          Quoted(dir_.path()) + " XDG_DATA_HOME=" + Quoted((dir_ / "data").string()) + " " +
                          Quoted(ZENTAVO_CONVERT);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    return command + " </dev/null >" + Quoted((dir_ / "stdout").string()) + " 2>" + Quoted((dir_ / "stderr").string());
  }

  Outcome Run(const std::vector<std::string>& args) {
    const int status = std::system(Command(args).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir_ / "stdout"), ReadText(dir_ / "stderr")};
  }

  // Every call uses the same source, target and format, so later runs update the mirror the first
  // one made. Extra options go at the end.
  Outcome Mirror(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--mirror", "My Music", "-o", "Phone", "-f", "ogg"};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }

  // Writes a second of sine with a title, making the folders it needs. A failed ASSERT here only
  // leaves this helper, not the test that called it.
  void Flac(const std::string& relative, int frequency, const std::string& title) {
    const fs::path path = dir_ / "My Music" / relative;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(fixture::tags::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "sine=frequency=" + std::to_string(frequency) + ":duration=1", "-metadata",
                                        "title=" + title, "-c:a", "flac", path.string()}));
  }

  std::string Title(const std::string& relative) const {
    // The title is read from the stream's tags, where ffprobe shows those of an Ogg file. The line
    // break it prints is kept, hence "One\n" in the tests; a failed probe gives an empty string.
    return fixture::tags::RunTool({"ffprobe", "-v", "error", "-show_entries", "stream_tags=title", "-of",
                                   "default=nw=1:nk=1", (dir_ / "Phone" / relative).string()})
        .value_or("");
  }

  fixture::TempDir dir_;
};

TEST_F(CliMirror, ConvertsRetagsAndRemovesAsTheSourcesChange) {
  Flac("Artist/Album/01 One.flac", 440, "One");
  Flac("Artist/Album/02 Two.flac", 550, "Two");
  // The plan runs first, while there is no mirror yet, so both files must be listed as new and
  // counted as conversions.
  Outcome outcome = Mirror({"--plan"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("convert\tArtist/Album/01 One.flac -> Artist/Album/01 One.ogg (new)"), std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("plan: 2 convert 0 retag 0 move 0 remove"), std::string::npos) << outcome.out;
  // The plan of a new mirror makes nothing, not even its folder or manifest.
  EXPECT_FALSE(fs::exists(dir_ / "Phone"));

  outcome = Mirror();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("2 converted"), std::string::npos) << outcome.out;
  EXPECT_EQ(Title("Artist/Album/01 One.ogg"), "One\n");

  // Only the title changes and the audio stays as it was, so the next run must retag the existing
  // output and convert nothing.
  ASSERT_TRUE(fixture::tags::RunTool({"metaflac", "--remove-tag=TITLE", "--set-tag=TITLE=Uno",
                                      (dir_ / "My Music/Artist/Album/01 One.flac").string()}));
  outcome = Mirror();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("0 converted, 1 retagged"), std::string::npos) << outcome.out;
  EXPECT_EQ(Title("Artist/Album/01 One.ogg"), "Uno\n");

  // Half the mirror would go: refused without -y, done with it.
  fs::remove(dir_ / "My Music/Artist/Album/02 Two.flac");
  // One of two files has lost its source. The run must fail, point to --yes and leave the old
  // output in place.
  outcome = Mirror();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("--yes"), std::string::npos) << outcome.err;
  EXPECT_TRUE(fs::exists(dir_ / "Phone/Artist/Album/02 Two.ogg"));
  outcome = Mirror({"-y"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_FALSE(fs::exists(dir_ / "Phone/Artist/Album/02 Two.ogg"));
  EXPECT_TRUE(fs::exists(dir_ / "Phone/Artist/Album/01 One.ogg"));
}

TEST_F(CliMirror, RefusesWhatIsNotAMirrorWithAClearMessage) {
  Flac("Album/01 One.flac", 440, "One");
  fs::create_directories(dir_ / "Phone");
  // The target holds a file the program did not put there, so it must not take the folder over.
  // The file's text is checked afterwards to show it was left alone.
  std::ofstream(dir_ / "Phone/holiday.mp3") << "the user's own";
  Outcome outcome = Mirror();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("--adopt"), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadText(dir_ / "Phone/holiday.mp3"), "the user's own");

  // Missing or conflicting arguments end with status 2, while a folder that cannot be used, above
  // and at the end of this test, gives 1.
  outcome = Run({"--mirror", "My Music", "-f", "ogg"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find("-o OUTPUT_DIR"), std::string::npos) << outcome.err;
  outcome = Run({"--mirror", "My Music", "-o", "Phone", "-f", "ogg", "extra.flac"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find("give no FILE"), std::string::npos) << outcome.err;
  // Watching without --mirror is a usage error too.
  outcome = Run({"--watch", "-o", "Phone", "-f", "ogg", "x.flac"});
  EXPECT_EQ(outcome.status, 2);
  std::ofstream(dir_ / "a file") << "x";
  outcome = Run({"--mirror", "a file", "-o", "Out", "-f", "ogg"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("is a file, not a folder"), std::string::npos) << outcome.err;
}

TEST_F(CliMirror, WatchConvertsAFileCopiedInSlowlyOnceItSettledAndEndsOnSigterm) {
  fs::create_directories(dir_ / "My Music");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // In the child, execl does not return when it works, so the line after it runs only when the
    // shell could not be started.
    execl("/bin/sh", "sh", "-c", Command({"--mirror", "My Music", "-o", "Phone", "-f", "ogg", "--watch", "--settle",
                                          "1"}).c_str(), static_cast<char*>(nullptr));
    // Leaves at once with _exit: a normal return would run the rest of the test in the child and
    // delete the temporary folder the parent still uses.
    _exit(127);
  }
  // Copied in two halves, a while apart.
  Flac("../whole.flac", 440, "Watched");
  // The file is made outside the watched folder and read into memory, so the watcher sees only the
  // slow copy below.
  const std::string bytes = ReadText(dir_ / "whole.flac");
  fs::create_directories(dir_ / "My Music/Album");
  {
    std::ofstream out(dir_ / "My Music/Album/01 Watched.flac", std::ios::binary);
    // The flush sends the first half to the file now; otherwise it could sit in the stream's
    // buffer and both halves arrive together.
    out << bytes.substr(0, bytes.size() / 2) << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    out << bytes.substr(bytes.size() / 2);
  }
  const fs::path output = dir_ / "Phone/Album/01 Watched.ogg";
  // A steady clock is not moved by changes to the system time. The wait ends as soon as the output
  // exists, and after 60 seconds at the latest.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(output) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(fs::exists(output));
  EXPECT_EQ(Title("Album/01 Watched.ogg"), "Watched\n");
  kill(child, SIGTERM);
  int status = 0;
  // Waiting for the child also means its output is complete before it is read below.
  waitpid(child, &status, 0);
  // True only for a process that exited by itself. A program that SIGTERM simply killed would fail
  // here, so the signal has to be handled.
  EXPECT_TRUE(WIFEXITED(status)) << status;
  const std::string out = ReadText(dir_ / "stdout");
  // Converted once, after it settled: no pass converted a half.
  size_t converted = 0;
  // Each search starts one character past the last match, so every report of a converted file is
  // counted and passes that converted none are not.
  for (size_t at = out.find("1 converted"); at != std::string::npos; at = out.find("1 converted", at + 1)) ++converted;
  EXPECT_EQ(converted, 1u) << out;
}

}  // namespace

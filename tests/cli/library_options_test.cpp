// zentavo-convert's options for names from tags and a library kept in step:
// file lists (NUL-separated names holding spaces and line breaks, standard
// input, with -r), --name, -u, --playlist and --trash-sources on a real run.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/media_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string err;
};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LibraryOptions : public testing::Test {
 protected:
  LibraryOptions() { fs::create_directories(dir_ / "data"); }

  // The program run by the shell in the test folder, standard input from
  // `input` (or /dev/null).
  Outcome Run(const std::vector<std::string>& args, const fs::path& input = "/dev/null") {
    std::string command =
        "cd " + fixture::ShellQuoted(dir_.path()) + " && env -i PATH=/usr/bin:/bin HOME=" + fixture::ShellQuoted(dir_.path()) +
        " XDG_DATA_HOME=" + fixture::ShellQuoted((dir_ / "data").string()) + " " + fixture::ShellQuoted(ZENTAVO_CONVERT);
    for (const std::string& arg : args) command += " " + fixture::ShellQuoted(arg);
    command += " <" + fixture::ShellQuoted(input) + " >/dev/null 2>" + fixture::ShellQuoted((dir_ / "stderr").string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir_ / "stderr")};
  }

  fs::path Wav(const fs::path& relative) {
    const fs::path path = dir_ / "src" / relative;
    fs::create_directories(path.parent_path());
    const fixture::PcmFormat pcm{44100, 1, 16};
    EXPECT_TRUE(fixture::WriteWav(path, pcm, fixture::MakeSine(pcm, 0.1)));
    return path;
  }

  fs::path Out() const { return dir_ / "out"; }

  fixture::TempDir dir_;
};

TEST_F(LibraryOptions, FilesFromListsNulSeparatedOrOnStandardInput) {
  Wav("with space.wav");
  Wav("two\nlines.wav");
  Wav("folder/inside.wav");
  Wav("not listed.wav");
  const std::string list =
      std::string("src/with space.wav") + '\0' + "src/two\nlines.wav" + '\0' + "src/folder" + '\0';
  std::ofstream(dir_ / "list0", std::ios::binary) << list;
  const Outcome nul = Run({"-0", "--files-from", "list0", "-r", "-f", "wav", "-o", "out"});
  EXPECT_EQ(nul.status, 0) << nul.err;
  for (const char* made : {"with space.wav", "two\nlines.wav", "inside.wav"})
    EXPECT_TRUE(fs::exists(Out() / made)) << made;
  EXPECT_FALSE(fs::exists(Out() / "not listed.wav"));

  // One a line, read from standard input, besides a FILE given.
  std::ofstream(dir_ / "lines") << "src/not listed.wav\n\n";
  const Outcome lines =
      Run({"--files-from=-", "-f", "flac", "-o", "out", "src/with space.wav"}, dir_ / "lines");
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_TRUE(fs::exists(Out() / "not listed.flac"));
  EXPECT_TRUE(fs::exists(Out() / "with space.flac"));
}

TEST_F(LibraryOptions, RefusalsNameTheProblem) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--name", "{artst}/{title}", "x.wav"}, 2, "--name: unknown field {artst}"},
      {{"--name", "{title", "x.wav"}, 2, "--name: a { is not closed"},
      {{"-0", "x.wav"}, 2, "-0 applies to --files-from only"},
      {{"--files-from", "missing.txt"}, 1, "--files-from: cannot read missing.txt"},
      {{"--files-from", "/dev/null"}, 1, "names no file"},
  };
  for (const auto& c : cases) {
    const Outcome refused = Run(c.args);
    EXPECT_EQ(refused.status, c.status) << c.says << "\n" << refused.err;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
  }
}

TEST_F(LibraryOptions, NameUpdatePlaylistAndTrashReachTheRun) {
  const fs::path first = Wav("a.wav");
  const fs::path second = Wav("b.wav");
  const std::vector<std::string> args = {
      "--name", "{artist} - {title}", "-u",           "--playlist", "car.m3u8", "-f", "wav", "-o",
      "out",    first.string(),       second.string()};
  EXPECT_EQ(Run(args).status, 0);
  EXPECT_EQ(ReadText(Out() / "car.m3u8"),
            "#EXTM3U\n#EXTINF:0,a\nUnknown Artist - a.wav\n#EXTINF:0,b\nUnknown Artist - b.wav\n");
  const Outcome again = Run(args);
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.err.find("0 converted, 2 skipped (2 up to date)"), std::string::npos) << again.err;

  // The dialog's settings turn no trashing on: only the option does.
  fs::create_directories(dir_ / "data" / "Zentavo Audio Converter");
  std::ofstream(dir_ / "data" / "Zentavo Audio Converter" / "settings.ini") << "[Trash sources] = 1\r\n";
  EXPECT_EQ(Run({"-y", "-f", "flac", "-o", "out", first.string()}).status, 0);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(Run({"-y", "--trash-sources", "-f", "flac", "-o", "out", first.string()}).status, 0);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(dir_ / "data" / "Trash" / "files" / "a.wav"));
  EXPECT_TRUE(fs::exists(second));
}

}  // namespace

// zentavo-convert --loudness and the loudness options: the figures per file
// and per album, tab-separated; silence; bad values are usage errors.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <sstream>

#include "support/media_fixture.h"
#include "support/tag_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> columns;
  std::stringstream in(line);
  for (std::string column; std::getline(in, column, '\t');) columns.push_back(column);
  return columns;
}

TEST(CliLoudness, PrintsFilesAndAlbumsAndRefusesBadValues) {
  fixture::TempDir dir;
  const std::string env = "env XDG_DATA_HOME='" + (dir / "data").string() + "' '" + ZENTAVO_CONVERT + "'";
  fs::create_directories(dir / "data");
  const fs::path sine = dir / "sine.flac";
  const fs::path hush = dir / "hush.wav";
  // EBU Tech 3341 case 1: -23 dBFS, 1 kHz, both channels.
  ASSERT_TRUE(fixture::tags::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                      "aevalsrc=0.0707946*sin(2*PI*1000*t)|0.0707946*sin(2*PI*1000*t):s=48000:d=4",
                                      "-metadata", "album=One", sine.string()}));
  ASSERT_TRUE(fixture::tags::RunTool(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo:d=1", hush.string()}));

  const std::string out = fixture::ShellOutput(env + " --loudness '" + sine.string() + "' '" + hush.string() + "'");
  std::vector<std::vector<std::string>> lines;
  std::stringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(Columns(line));
  ASSERT_EQ(lines.size(), 4u) << out;  // two files, two albums (a tag and a folder)
  for (const auto& columns : lines) ASSERT_EQ(columns.size(), 7u) << out;
  EXPECT_EQ(lines[0][0], "file");
  EXPECT_EQ(lines[0][1], sine.string());
  EXPECT_NEAR(std::stod(lines[0][2]), -23.0, 0.1);
  EXPECT_NEAR(std::stod(lines[0][4]), -23.0, 0.1);  // peak, dBTP
  EXPECT_NEAR(std::stod(lines[0][5]), 5.0, 0.1);    // ReplayGain: to -18 LUFS
  EXPECT_NEAR(std::stoi(lines[0][6]), 0, 26);       // R128: 0 dB relative to -23 LUFS
  EXPECT_EQ((std::vector<std::string>{lines[1][2], lines[1][5], lines[1][6]}),
            (std::vector<std::string>{"-inf", "-", "-"}));
  EXPECT_EQ(lines[2][0], "album");
  EXPECT_EQ(lines[2][1], "One");
  EXPECT_EQ(lines[2][2], lines[0][2]);
  EXPECT_EQ(lines[3][1], dir.path().string());

  for (const char* bad : {"--replaygain=both", "--album-by=genre", "--normalize=-2", "--normalize=loud"}) {
    const int status = std::system((env + " " + bad + " '" + sine.string() + "' >/dev/null 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2) << bad;
  }
}

}  // namespace

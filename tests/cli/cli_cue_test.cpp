// zentavo-convert with CUE sheets: a .cue lists its tracks, an image its
// tracks only with --split-cue, a broken sheet is named with its line.

#include <gtest/gtest.h>

#include "support/media_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

class CliCue : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    const fixture::PcmFormat pcm{44100, 2, 16};
    ASSERT_TRUE(fixture::WriteWav(dir_ / "image.wav", pcm, fixture::MakeSine(pcm, 3.0)));
    ASSERT_TRUE(fixture::WriteText(dir_ / "image.cue",
                                   "FILE \"image.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"Intro\"\nINDEX 01 00:00:00\n"
                                   "TRACK 02 AUDIO\nTITLE \"Song\"\nINDEX 01 00:01:00\n"));
  }

  // Standard output and error of the program, and its exit status last.
  std::string Run(const std::string& args) {
    return fixture::ShellOutput("cd '" + dir_.path().string() + "' && env XDG_DATA_HOME='" +
                                (dir_ / "data").string() + "' '" + ZENTAVO_CONVERT + "' " + args +
                                " 2>&1; echo \"status $?\"");
  }

  fixture::TempDir dir_;
};

TEST_F(CliCue, SheetListsTracksImageOnlyWithSplitCue) {
  const std::string fromSheet = Run("--list image.cue");
  EXPECT_NE(fromSheet.find("WAV\t01 - Intro\t0:01\t"), std::string::npos) << fromSheet;
  EXPECT_NE(fromSheet.find("WAV\t02 - Song\t0:02\t"), std::string::npos) << fromSheet;
  EXPECT_NE(fromSheet.find("status 0"), std::string::npos);

  const std::string whole = Run("--list image.wav");
  EXPECT_NE(whole.find("WAV\timage\t0:03\t"), std::string::npos) << whole;
  EXPECT_EQ(whole.find("Intro"), std::string::npos);
  EXPECT_NE(Run("--split-cue --list image.wav").find("02 - Song"), std::string::npos);

  Run("-f flac --cue-gaps=omit -o out image.cue");
  EXPECT_TRUE(fs::exists(dir_ / "out" / "01 - Intro.flac"));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "02 - Song.flac"));
  EXPECT_NE(Run("--cue-gaps=sideways image.cue").find("--cue-gaps takes previous, next or omit"),
            std::string::npos);
}

TEST_F(CliCue, BrokenSheetIsNamedWithItsLine) {
  ASSERT_TRUE(fixture::WriteText(dir_ / "image.cue", "FILE \"image.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 09:00:00\n"));
  const std::string out = Run("--list image.cue");
  EXPECT_NE(out.find("image.cue: line 3: track 1 starts at or after the end of image.wav"), std::string::npos)
      << out;
  EXPECT_NE(out.find("status 1"), std::string::npos);
  EXPECT_EQ(out.find("WAV\t"), std::string::npos) << "nothing listed";
}

}  // namespace

// zentavo-convert --tags and --no-tags on files tagged with ffmpeg -metadata
// and an attached picture, as a user would make them.

#include <gtest/gtest.h>

#include "support/probe_sources.h"
#include "support/tag_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// Each test starts from a fresh MP3 that the ffmpeg tool builds out of a half-second WAV and a
// 16x16 PNG. The expected values are the literal metadata in SetUp and the image bytes kept in
// cover_.
class CliTags : public testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a half-made song.
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    const fs::path wav = dir_ / "plain.wav";
    std::string error;
    ASSERT_TRUE(fixture::MakeSource(fixture::SourceKind::Wav, wav, 0.5, &error)) << error;
    const auto cover = fixture::tags::MakeImage(dir_.path(), "png", 16, 16);
    ASSERT_TRUE(cover);
    cover_ = *cover;
    song_ = dir_ / "My Song.mp3";
    // Copying the video stream keeps the PNG as it is, so its size and bytes can be compared
    // later. The title holds a real line break.
    ASSERT_TRUE(fixture::tags::RunTool(
        {"ffmpeg", "-v", "error", "-y", "-i", wav.string(), "-i", (dir_ / "image-16x16.png").string(), "-map", "0:a",
         "-map", "1", "-c:a", "libmp3lame", "-c:v", "copy", "-disposition:v", "attached_pic", "-metadata",
         "title=Night\nand Day", "-metadata", "artist=Someone", "-metadata", "track=4/9", song_.string()}));
  }

  // The program with a private settings folder; its standard output.
  std::optional<std::string> Run(std::vector<std::string> args) {
    // Going through env sets the variable for the child alone; the test process keeps its own
    // environment.
    args.insert(args.begin(), {"env", "XDG_DATA_HOME=" + (dir_ / "data").string(), ZENTAVO_CONVERT});
    return fixture::tags::RunTool(args);
  }

  fixture::TempDir dir_;
  fs::path song_;
  std::vector<uint8_t> cover_;
};

TEST_F(CliTags, TagsPrintsWhatAnOutputWouldGet) {
  const auto out = Run({"--tags", song_.string()});
  ASSERT_TRUE(out);
  // The encoder's name stays behind; a line break inside a value is escaped.
  EXPECT_EQ(*out, "ARTIST=Someone\nTITLE=Night\\nand Day\nTRACKNUMBER=4/9\nPICTURE=Other, image/png, " +
                      std::to_string(cover_.size()) + " bytes\n");
}

TEST_F(CliTags, NoTagsLeavesThemOut) {
  for (const bool copy : {true, false}) {
    SCOPED_TRACE(copy);
    // Separate folders, so the second pass cannot pick up the first one's output.
    const fs::path out = dir_ / (copy ? "with" : "without");
    std::vector<std::string> args = {"-y", "-f", "ogg", "-o", out.string(), song_.string()};
    if (!copy) args.insert(args.begin(), "--no-tags");
    ASSERT_TRUE(Run(args));
    const auto probed = fixture::tags::Probe(out / "My Song.ogg", dir_.path());
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->tags.count("title"), copy ? 1u : 0u);
    // at() throws on a missing key, hence only where tags are expected.
    if (copy) {
      EXPECT_EQ(probed->tags.at("title"), "Night\nand Day");
      EXPECT_EQ(probed->tags.at("track"), "4/9");
    }
    // The picture must go along with the text tags: one identical image, or an empty list.
    EXPECT_EQ(probed->pictures, copy ? std::vector<std::vector<uint8_t>>{cover_} : std::vector<std::vector<uint8_t>>{});
  }
}

}  // namespace

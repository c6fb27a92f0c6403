// Sources whose pictures pass a row's limits by hundreds of megabytes,
// converted through the run: the pictures are left out with a notice and
// every output decodes without an error. A few seconds and about a
// gigabyte of memory each, so they carry the label "long".

#include <gtest/gtest.h>

#include "app/settings.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/probe_sources.h"
#include "support/run_fixture.h"
#include "support/tag_fixture.h"
#include "tags/tag_limits.h"
#include "tags/tag_reader.h"

namespace fs = std::filesystem;
namespace ft = fixture::tags;
using fixture::SourceKind;

namespace {

constexpr double kSeconds = 1.0;

class TagLimitsLong : public fixture::RunFixture {
 protected:
  // Converts `source` to `target`: the row is converted, FFmpeg decodes the
  // output to the source's length without an error, and the output's tags
  // are returned as the reader sees them.
  TagRecord Convert(const fs::path& source, AudioFormat target) {
    std::shared_ptr<FileEntry> row = AddFile(source);
    EXPECT_TRUE(row);
    if (!row) return {};
    settings_.exportFormat = ToInt(target);
    RunRows({row});
    EXPECT_EQ(row->state, EntryState::Done);
    const fs::path output = outDir() / (source.stem().string() + "." + std::string(OutputExtension(target)));
    EXPECT_TRUE(ft::RunTool({"ffmpeg", "-v", "error", "-xerror", "-i", output.string(), "-map", "0:a", "-f", "null",
                             "-"}))
        << output;
    const auto seconds = ft::RunTool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                      "default=nw=1:nk=1", output.string()});
    EXPECT_TRUE(seconds);
    if (seconds) {
      EXPECT_NEAR(std::stod(*seconds), kSeconds, 0.1) << output;
    }
    TagRecord written = ReadFileTags(output);
    fs::remove(output);
    return written;
  }
};

// A cover past the 256 MiB an ID3v2 tag can state: the MP3's and the WAV's
// tag sizes once wrapped and the audio behind them read as garbage.
TEST_F(TagLimitsLong, CoverPastWhatAnId3TagCanStateIsLeftOut) {
  const fs::path source = dir_ / "Song.m4a";
  std::string error;
  ASSERT_TRUE(fixture::MakeSource(SourceKind::Aac, source, kSeconds, &error)) << error;
  {
    TagRecord tags{{{"TITLE", {"Title"}}}, {}, {}};
    std::vector<uint8_t> cover(270'000'000, 0x5A);
    cover[0] = 0xFF, cover[1] = 0xD8;  // JPEG's first bytes
    tags.pictures.push_back({kPictureFrontCover, "image/jpeg", "", std::move(cover)});
    ASSERT_TRUE(ft::WriteSourceTags(source, tags));
  }
  const std::unique_ptr<FileEntry> row = AddFile(source);
  ASSERT_TRUE(row);
  const TagRecord read = ReadSourceTags(*row);
  EXPECT_TRUE(read.pictures.empty());
  ASSERT_EQ(read.notices.size(), 1u);
  EXPECT_NE(read.notices.front().find("1 picture (257.5 MiB) left out"), std::string::npos) << read.notices.front();

  for (AudioFormat target : {AudioFormat::Mp3, AudioFormat::Wav}) {
    SCOPED_TRACE(ToInt(target));
    const TagRecord written = Convert(source, target);
    EXPECT_EQ(written.fields.at("TITLE"), std::vector<std::string>{"Title"});
    EXPECT_TRUE(written.pictures.empty());
  }
}

// Five pictures of 15 MB: four fit the 64 MiB a row's tags may take.
TEST_F(TagLimitsLong, PicturesPastTheRowsBytesAreLeftOut) {
  const fs::path source = dir_ / "Song.mp3";
  std::string error;
  ASSERT_TRUE(fixture::MakeSource(SourceKind::Mp3, source, kSeconds, &error)) << error;
  std::vector<ft::Id3Frame> frames = {ft::Id3Text("TIT2", "Title")};
  for (uint8_t i = 0; i < 5; ++i) frames.push_back(ft::Id3Picture(std::vector<uint8_t>(15'000'000, i)));
  ASSERT_TRUE(ft::PrependBytes(source, ft::Id3v24Tag(frames)));

  const std::unique_ptr<FileEntry> row = AddFile(source);
  ASSERT_TRUE(row);
  const TagRecord read = ReadSourceTags(*row);
  EXPECT_EQ(read.pictures.size(), 4u);
  ASSERT_EQ(read.notices.size(), 1u);
  EXPECT_NE(read.notices.front().find("1 picture (14.3 MiB) left out"), std::string::npos) << read.notices.front();
  for (AudioFormat target : {AudioFormat::Mp3, AudioFormat::Flac}) {
    SCOPED_TRACE(ToInt(target));
    EXPECT_EQ(Convert(source, target).pictures.size(), 4u);
  }
}

}  // namespace

// Tags that cannot be read or written: the audio is converted all the same.

#include <gtest/gtest.h>

#include <cstring>

#include "app/settings.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/media_fixture.h"
#include "support/probe_sources.h"
#include "support/run_fixture.h"
#include "support/tag_fixture.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr double kSeconds = 0.5;
// One byte more than a FLAC metadata block can hold.
constexpr size_t kOverFlacBlock = 1u << 24;

// Where a FLAC file's first metadata block of `type` keeps its data.
size_t FlacBlockData(const std::vector<uint8_t>& bytes, uint8_t type) {
  size_t pos = 4;  // after "fLaC"
  while (pos + 4 <= bytes.size()) {
    const size_t length = static_cast<size_t>(bytes[pos + 1]) << 16 | bytes[pos + 2] << 8 | bytes[pos + 3];
    if ((bytes[pos] & 0x7F) == type) return pos + 4;
    if (bytes[pos] & 0x80) break;
    pos += 4 + length;
  }
  return 0;
}

size_t Find(const std::vector<uint8_t>& bytes, const char* text) {
  const auto it = std::search(bytes.begin(), bytes.end(), text, text + std::strlen(text));
  return it == bytes.end() ? 0 : static_cast<size_t>(it - bytes.begin());
}

class TagEdges : public fixture::RunFixture {
 protected:
  void SetUp() override {
    const auto png = fixture::tags::MakeImage(dir_.path(), "png", 16, 16);
    ASSERT_TRUE(png);
    tags_ = fixture::tags::FullTags(*png, *png);
  }

  fs::path Tagged(fixture::SourceKind kind, const TagRecord& tags) {
    const fs::path path = dir_ / ("Song." + fixture::SourceExtension(kind));
    std::string error;
    EXPECT_TRUE(fixture::MakeSource(kind, path, kSeconds, &error)) << error;
    EXPECT_TRUE(fixture::tags::WriteSourceTags(path, tags));
    return path;
  }

  // Converts `source` to `target`; the row must count as converted and the
  // output decode to the source's length.
  fs::path Convert(const fs::path& source, AudioFormat target) {
    std::shared_ptr<FileEntry> row = AddFile(source);
    EXPECT_TRUE(row);
    if (!row) return {};
    row_ = row;
    settings_.exportFormat = ToInt(target);
    RunRows({row});
    EXPECT_EQ(row->state, EntryState::Done);
    EXPECT_TRUE(view_.Errors().empty());
    const fs::path output = outDir() / ("Song." + std::string(OutputExtension(target)));
    const auto decoded = fixture::DecodeWithMediaLayer(output);
    EXPECT_TRUE(decoded);
    if (decoded) {
      EXPECT_NEAR(decoded->seconds(), kSeconds, 0.06);
    }
    return output;
  }

  TagRecord tags_;
  std::shared_ptr<FileEntry> row_;
};

struct Damage {
  const char* name;
  fixture::SourceKind kind;
  // Spoils the tag part of the file's bytes, leaving the audio readable.
  void (*spoil)(std::vector<uint8_t>& bytes);
};

class DamagedTags : public TagEdges, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedTags, SourceStillConverts) {
  const fs::path source = Tagged(GetParam().kind, tags_);
  std::vector<uint8_t> bytes = fixture::ReadBytes(source);
  GetParam().spoil(bytes);
  ASSERT_TRUE(fixture::WriteBytes(source, bytes));
  for (AudioFormat target : {AudioFormat::Mp3, AudioFormat::Flac}) {
    SCOPED_TRACE(ToInt(target));
    Convert(source, target);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedTags,
    testing::Values(
        // The first ID3v2 frame claims far more bytes than the tag has.
        Damage{"Id3FrameTooLong", fixture::SourceKind::Mp3,
               [](std::vector<uint8_t>& b) { std::memset(b.data() + 14, 0x7F, 4); }},
        // The picture block's MIME type length runs past the block.
        Damage{"FlacPictureLengths", fixture::SourceKind::Flac,
               [](std::vector<uint8_t>& b) {
                 const size_t data = FlacBlockData(b, 6);
                 ASSERT_NE(data, 0u);
                 std::memset(b.data() + data + 4, 0xFF, 4);
               }},
        // The ID3 chunk of a WAV file holds garbage after its header.
        Damage{"WavId3Garbage", fixture::SourceKind::Wav,
               [](std::vector<uint8_t>& b) {
                 const size_t chunk = Find(b, "ID3 ");
                 ASSERT_NE(chunk, 0u);
                 for (size_t i = chunk + 8 + 10; i < chunk + 8 + 200 && i < b.size(); ++i) b[i] = 0xFF;
               }}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A FLAC comment block holds at most 16 MiB: the tags are refused, said so in
// the row's note, and the converted audio stays.
TEST_F(TagEdges, TagsTheTargetCannotStoreAreReportedAndTheAudioStays) {
  TagRecord huge = tags_;
  huge.fields["LYRICS"] = {std::string(kOverFlacBlock, 'x')};
  const fs::path source = Tagged(fixture::SourceKind::Mp3, huge);
  const fs::path output = Convert(source, AudioFormat::Flac);
  const std::string reason = view_.Last("reason");
  EXPECT_NE(reason.find("tags not copied to " + output.string()), std::string::npos) << reason;
  EXPECT_NE(reason.find("too long for a FLAC comment block"), std::string::npos) << reason;
  EXPECT_EQ(ReadFileTags(output).fields.count("TITLE"), 0u);
}

// A picture bigger than a FLAC block is left out with a notice; the other
// tags go in and the file stays valid.
TEST_F(TagEdges, PictureTooBigForFlacIsLeftOut) {
  TagRecord big = tags_;
  big.pictures.front().data.resize(kOverFlacBlock, 0x55);
  const fs::path output = Convert(Tagged(fixture::SourceKind::Mp3, big), AudioFormat::Flac);
  // Not silently: the row's record says so.
  EXPECT_NE(view_.Last("reason").find("1 picture (16.0 MiB) left out"), std::string::npos) << view_.Last("reason");
  const std::vector<std::string> notices = ReadSourceTags(*row_).notices;
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices.front().find("1 picture (16.0 MiB) left out"), std::string::npos) << notices.front();
  const TagRecord written = ReadFileTags(output);
  EXPECT_EQ(written.fields.at("TITLE"), tags_.fields.at("TITLE"));
  ASSERT_EQ(written.pictures.size(), 1u);
  EXPECT_EQ(written.pictures.front(), tags_.pictures.back());
}

TEST_F(TagEdges, CopyTagsOffLeavesTheOutputUntagged) {
  settings_.copyTags = false;
  for (AudioFormat target : {AudioFormat::Mp3, AudioFormat::Aac, AudioFormat::Ogg}) {
    SCOPED_TRACE(ToInt(target));
    const TagRecord written = ReadFileTags(Convert(Tagged(fixture::SourceKind::Flac, tags_), target));
    EXPECT_TRUE(written.pictures.empty());
    for (const auto& [key, values] : written.fields) EXPECT_TRUE(IsEncoderKey(key)) << key;
  }
}

// Files that are not of the target's kind say so and are left as they are;
// TagLib alone would take any file for MP3 and WAV, and write into RF64 files
// as if their sizes were 32-bit.

TEST(TagWriter, RefusesFilesThatAreNotTheTarget) {
  fixture::TempDir dir;
  const TagRecord tags{{{"TITLE", {"x"}}}, {}, {}};
  for (AudioFormat target :
       {AudioFormat::Mp3, AudioFormat::Aac, AudioFormat::Flac, AudioFormat::Ogg, AudioFormat::Wav}) {
    SCOPED_TRACE(ToInt(target));
    const fs::path file = dir / ("text." + std::string(OutputExtension(target)));
    ASSERT_TRUE(fixture::WriteText(file, "not audio at all, only some words"));
    std::string error;
    EXPECT_FALSE(WriteTags(file, target, tags, error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_EQ(fixture::ReadBytes(file).size(), 33u);
  }
  // An RF64 file as a WAV writer makes one past 4 GiB: "RF64", sizes of -1,
  // the real ones in ds64.
  std::vector<uint8_t> rf64 = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E',
                               'd', 's', '6', '4', 28, 0, 0, 0};
  rf64.resize(rf64.size() + 28, 0);
  const std::vector<uint8_t> format = {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0,
                                       0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF};
  rf64.insert(rf64.end(), format.begin(), format.end());
  rf64.resize(rf64.size() + 4000, 0);
  ASSERT_TRUE(fixture::WriteBytes(dir / "big.wav", rf64));
  std::string error;
  EXPECT_FALSE(WriteTags(dir / "big.wav", AudioFormat::Wav, tags, error));
  EXPECT_EQ(fixture::ReadBytes(dir / "big.wav"), rf64);

  EXPECT_FALSE(WriteTags(dir / "missing.flac", AudioFormat::Flac, tags, error));
  EXPECT_TRUE(WriteTags(dir / "missing.flac", AudioFormat::Flac, TagRecord{}, error)) << "nothing to write";
}

}  // namespace

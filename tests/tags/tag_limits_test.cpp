// Sources whose tags pass what a row may carry, or that TagLib alone reads
// wrongly: what is read, what is left out with a notice, and what a written
// output holds, checked with ffprobe / ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>

#include "app/settings.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/media_fixture.h"
#include "support/probe_sources.h"
#include "support/run_fixture.h"
#include "support/tag_fixture.h"
#include "tags/tag_guard.h"
#include "tags/tag_limits.h"
#include "tags/tag_reader.h"
#include "tags/tag_text.h"
#include "tags/tag_writer.h"

namespace fs = std::filesystem;
namespace ft = fixture::tags;
using fixture::SourceKind;

namespace {

constexpr double kSeconds = 0.3;
const std::string kRepaired = "Ti\xEF\xBF\xBDtle";  // "Ti\xFFtle" with U+FFFD
const std::vector<uint8_t> kImage = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 1, 2, 3, 4};

std::string Notices(const TagRecord& tags) {
  std::string all;
  for (const std::string& notice : tags.notices) all += notice + "\n";
  return all;
}

// A tag whose picture frame expands to 32 MiB, among frames that are fine:
// a compressed text of 50 KB (expands 500 times, but to less than 1 MiB)
// and a compressed picture.
std::vector<uint8_t> TagWithExpandingFrame() {
  return ft::Id3v24Tag({ft::Id3Text("TIT2", "Title"), ft::Compressed(ft::Id3Picture(kImage), 32u << 20),
                        ft::Compressed(ft::Id3UserText("NOTE", std::string(50000, 'n'))),
                        ft::Compressed(ft::Id3Picture(kImage))});
}

std::vector<uint8_t> TagWithCover() { return ft::Id3v24Tag({ft::Id3Text("TIT2", "Title"), ft::Id3Picture(kImage)}); }

std::vector<std::string> ManyValues(size_t count) {
  std::vector<std::string> fields = {"TITLE=Title"};
  for (size_t i = 0; i < count; ++i) fields.push_back("X=" + std::to_string(i));
  return fields;
}

struct ReadCase {
  const char* name;
  SourceKind kind;
  bool (*prepare)(const fs::path& source);
  TagRecord::Fields fields;  // each key listed holds exactly these values
  std::vector<std::string> absent;
  size_t pictures;
  const char* notice;  // part of a notice, or "" when there must be none
};

class ReadLimits : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadLimits, ReadsWhatFitsAndSaysWhatNot) {
  const ReadCase& c = GetParam();
  fixture::TempDir dir;
  const fs::path source = dir / ("Song." + fixture::SourceExtension(c.kind));
  std::string error;
  ASSERT_TRUE(fixture::MakeSource(c.kind, source, kSeconds, &error)) << error;
  ASSERT_TRUE(c.prepare(source));
  const std::vector<uint8_t> before = fixture::ReadBytes(source);

  const TagRecord tags = ReadFileTags(source);
  for (const auto& [key, values] : c.fields) {
    ASSERT_TRUE(tags.fields.count(key)) << key << "\n" << FormatTagLines(tags);
    EXPECT_EQ(tags.fields.at(key), values) << key;
  }
  for (const std::string& key : c.absent) EXPECT_EQ(tags.fields.count(key), 0u) << key;
  EXPECT_EQ(tags.pictures.size(), c.pictures);
  if (*c.notice == '\0') {
    EXPECT_TRUE(tags.notices.empty()) << Notices(tags);
  } else {
    EXPECT_NE(Notices(tags).find(c.notice), std::string::npos) << Notices(tags);
  }
  EXPECT_EQ(fixture::ReadBytes(source), before) << "the source is never written";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ReadLimits,
    testing::Values(
        ReadCase{"Mp3FrameExpandingFar", SourceKind::Mp3,
                 [](const fs::path& p) { return ft::PrependBytes(p, TagWithExpandingFrame()); },
                 {{"TITLE", {"Title"}}, {"NOTE", {std::string(50000, 'n')}}}, {}, 1, "1 compressed frame left out"},
        ReadCase{"WavId3ChunkFrameExpandingFar", SourceKind::Wav,
                 [](const fs::path& p) { return ft::AddRiffChunk(p, "id3 ", TagWithExpandingFrame()); },
                 {{"TITLE", {"Title"}}}, {}, 1, "1 compressed frame left out"},
        ReadCase{"WavId3ChunkWithCover", SourceKind::Wav,
                 [](const fs::path& p) { return ft::AddRiffChunk(p, "id3 ", TagWithCover()); },
                 {{"TITLE", {"Title"}}}, {}, 1, ""},
        // Some taggers put the tag after the RIFF data, not in a chunk.
        ReadCase{"WavId3AfterTheChunks", SourceKind::Wav,
                 [](const fs::path& p) { return ft::AppendBytes(p, TagWithCover()); }, {{"TITLE", {"Title"}}}, {}, 1,
                 ""},
        ReadCase{"Mp3BrokenUtf8", SourceKind::Mp3,
                 [](const fs::path& p) {
                   return ft::PrependBytes(p, ft::Id3v24Tag({ft::Id3Text("TIT2", "Ti\xFFtle"), ft::Id3Text("TPE1", "A"),
                                                             ft::Id3UserText("MOOD", "Ti\xFFtle")}));
                 },
                 {{"TITLE", {kRepaired}}, {"ARTIST", {"A"}}, {"MOOD", {kRepaired}}}, {}, 0, "invalid UTF-8 in TITLE"},
        // ID3v2.4 has no TYER; taggers write it next to TDRC all the same.
        ReadCase{"Id3YearTwice", SourceKind::Mp3,
                 [](const fs::path& p) {
                   return ft::PrependBytes(p, ft::Id3v24Tag({ft::Id3Text("TYER", "2014"), ft::Id3Text("TDRC", "2014")}));
                 },
                 {{"DATE", {"2014"}}}, {}, 0, ""},
        ReadCase{"FlacBrokenUtf8EmptyAndRepeated", SourceKind::Flac,
                 [](const fs::path& p) {
                   return ft::SetFlacComment(p, {"TITLE=Ti\xFFtle", "ARTIST=A", "ARTIST=A", "ARTIST=B",
                                                 "TRACKNUMBER=4", "TRACKTOTAL="});
                 },
                 {{"TITLE", {kRepaired}}, {"ARTIST", {"A", "B"}}, {"TRACKNUMBER", {"4"}}}, {"TRACKTOTAL"}, 0,
                 "invalid UTF-8 in TITLE replaced by U+FFFD"},
        ReadCase{"FlacTooManyPictures", SourceKind::Flac,
                 [](const fs::path& p) { return ft::AddFlacPictures(p, kMaxPictures + 20, 64); }, {}, {},
                 kMaxPictures, "20 pictures ("},
        ReadCase{"FlacTooManyValues", SourceKind::Flac,
                 [](const fs::path& p) { return ft::SetFlacComment(p, ManyValues(kMaxTagValues + 50)); },
                 {{"TITLE", {"Title"}}}, {}, 0, "51 values left out"},
        ReadCase{"BroadcastWav", SourceKind::Wav,
                 [](const fs::path& p) {
                   return ft::AddRiffChunk(p, "bext", ft::BextChunk("Take 3", "Studio One", "2014-05-03", "12:00:00"));
                 },
                 {{"DATE", {"2014-05-03"}}, {"ORGANIZATION", {"Studio One"}}, {"COMMENT", {"Take 3"}}}, {}, 0, ""},
        // A date in the tags wins over the day the audio was made.
        ReadCase{"BroadcastWavWithTags", SourceKind::Wav,
                 [](const fs::path& p) {
                   return ft::WriteSourceTags(p, TagRecord{{{"DATE", {"2021"}}}, {}, {}}) &&
                          ft::AddRiffChunk(p, "bext", ft::BextChunk("", "Studio One", "2014-05-03", ""));
                 },
                 {{"DATE", {"2021"}}, {"ORGANIZATION", {"Studio One"}}}, {"COMMENT"}, 0, ""}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The writer's own guard: a record past the limits is refused before the
// file is opened, so that no size field of any target can wrap.
TEST(WriteLimits, RecordsPastTheLimitsAreRefusedAndTheFileIsKept) {
  fixture::TempDir dir;
  const fs::path output = dir / "out.mp3";
  std::string error;
  ASSERT_TRUE(fixture::MakeSource(SourceKind::Mp3, output, kSeconds, &error)) << error;
  const std::vector<uint8_t> before = fixture::ReadBytes(output);

  TagRecord manyPictures;
  manyPictures.pictures.assign(kMaxPictures + 1, TagPicture{kPictureOther, "image/png", "", kImage});
  TagRecord manyValues;
  manyValues.fields["X"].assign(kMaxTagValues + 1, "x");
  const struct {
    const TagRecord& tags;
    const char* says;
  } cases[] = {{manyPictures, "101 pictures"}, {manyValues, "10001 values"}};
  for (const auto& c : cases) {
    for (AudioFormat target : {AudioFormat::Mp3, AudioFormat::Wav, AudioFormat::Flac}) {
      EXPECT_FALSE(WriteTags(output, target, c.tags, error));
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
  }
  EXPECT_EQ(fixture::ReadBytes(output), before);
}

// A picture no FLAC block can hold (its data just under 16 MiB, a CD's
// fetched cover) is left out, and every other tag and picture is written.
TEST(WriteLimits, APictureNeverCostsTheOtherTags) {
  fixture::TempDir dir;
  std::string error;
  const std::vector<uint8_t> almost(kMaxFlacBlockBytes - 8, 1);  // passes 16 MiB with its fields
  ASSERT_LT(almost.size(), size_t{16} << 20);
  for (const auto& [target, kind, name] : {std::tuple{AudioFormat::Flac, SourceKind::Flac, "out.flac"},
                                           std::tuple{AudioFormat::Mp3, SourceKind::Mp3, "out.mp3"}}) {
    SCOPED_TRACE(name);
    const fs::path output = dir / name;
    ASSERT_TRUE(fixture::MakeSource(kind, output, kSeconds, &error)) << error;
    TagRecord tags{{{"TITLE", {"Title"}}, {"ARTIST", {"Artist"}}},
                   {{kPictureFrontCover, "image/jpeg", "", almost}, {kPictureOther, "image/png", "", kImage}},
                   {}};
    ASSERT_TRUE(WriteTags(output, target, tags, error)) << error;
    for (const char* key : {"title", "artist"}) {
      const std::string shown = fixture::ShellOutput("ffprobe -v quiet -show_entries format_tags=" +
                                                     std::string(key) + " -of csv=p=0 '" + output.string() + "'");
      EXPECT_EQ(shown, std::string(key) == "title" ? "Title\n" : "Artist\n");
    }
    const TagRecord back = ReadSourceTags(*AddFile(output));
    ASSERT_EQ(back.pictures.size(), 1u);
    EXPECT_EQ(back.pictures[0].type, kPictureOther);
  }
  // A CD's cover is held to the same bounds when its row's tags are read.
  FileEntry cd;
  cd.decoder = SourceDecoder::CdAudio;
  cd.cdTags = {{"TITLE", {"Title"}}};
  cd.cdFrontCover = std::make_shared<const TagPicture>(TagPicture{kPictureFrontCover, "image/jpeg", "", almost});
  const TagRecord read = ReadSourceTags(cd);
  EXPECT_TRUE(read.pictures.empty());
  EXPECT_NE(Notices(read).find("16 MiB"), std::string::npos) << Notices(read);
  EXPECT_EQ(read.fields.at("TITLE"), std::vector<std::string>{"Title"});
}

// An empty total, title or a value twice never reach the output: the track
// reads "4", not "4/".
TEST(WriteLimits, EmptyValuesAreNeverWritten) {
  fixture::TempDir dir;
  const TagRecord tags{{{"TRACKNUMBER", {"4"}}, {"TRACKTOTAL", {""}}, {"TITLE", {""}}, {"ARTIST", {"A"}}}, {}, {}};
  for (SourceKind kind : {SourceKind::Mp3, SourceKind::Wav, SourceKind::Flac}) {
    const fs::path output = dir / ("out." + fixture::SourceExtension(kind));
    std::string error;
    ASSERT_TRUE(fixture::MakeSource(kind, output, kSeconds, &error)) << error;
    const AudioFormat target = kind == SourceKind::Mp3 ? AudioFormat::Mp3
                               : kind == SourceKind::Wav ? AudioFormat::Wav
                                                         : AudioFormat::Flac;
    ASSERT_TRUE(WriteTags(output, target, tags, error)) << error;
    const auto probed = ft::Probe(output, dir.path());
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->tags.at("track"), "4") << output;
    EXPECT_EQ(probed->tags.count("title"), 0u) << output;
    EXPECT_EQ(probed->tags.count("tracktotal"), 0u) << output;
    EXPECT_EQ(probed->tags.at("artist"), "A");
  }
}

// The attached pictures FFmpeg sees in a file; nullopt when it cannot open it
// or decode its audio without an error.
std::optional<size_t> PicturesFfmpegOpens(const fs::path& file) {
  if (!ft::RunTool({"ffmpeg", "-v", "error", "-xerror", "-i", file.string(), "-map", "0:a", "-f", "null", "-"}))
    return std::nullopt;
  const auto streams = ft::RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of",
                                    "csv=p=0", file.string()});
  if (!streams) return std::nullopt;
  return static_cast<size_t>(std::count(streams->begin(), streams->end(), 'v'));  // "video" lines
}

class PictureCount : public fixture::RunFixture {};

// FFmpeg opens no file of more than 1,000 streams, each picture one: a
// source with more pictures than a row carries converts to outputs that it
// opens, and the row's record says what was left out.
TEST_F(PictureCount, OutputsOfASourceWithManyPicturesOpen) {
  const fs::path source = dir_ / "Song.ogg";
  std::string error;
  ASSERT_TRUE(fixture::MakeSource(SourceKind::Ogg, source, kSeconds, &error)) << error;
  const auto png = ft::MakeImage(dir_.path(), "png", 8, 8);
  ASSERT_TRUE(png);
  TagRecord tags{{{"TITLE", {"Title"}}}, {}, {}};
  tags.pictures.assign(kMaxPictures + 30, TagPicture{kPictureOther, "image/png", "", *png});
  ASSERT_TRUE(ft::WriteSourceTags(source, tags));

  for (AudioFormat target : {AudioFormat::Flac, AudioFormat::Mp3, AudioFormat::Aac}) {
    SCOPED_TRACE(ToInt(target));
    std::shared_ptr<FileEntry> row = AddFile(source);
    ASSERT_TRUE(row);
    const TagRecord read = ReadSourceTags(*row);
    EXPECT_EQ(read.pictures.size(), kMaxPictures);
    EXPECT_NE(Notices(read).find("30 pictures"), std::string::npos) << Notices(read);
    settings_.exportFormat = ToInt(target);
    RunRows({row});
    ASSERT_EQ(row->state, EntryState::Done);
    EXPECT_NE(view_.Last("reason").find("30 pictures"), std::string::npos) << view_.Last("reason");
    const fs::path output = outDir() / ("Song." + std::string(OutputExtension(target)));
    const auto pictures = PicturesFfmpegOpens(output);
    ASSERT_TRUE(pictures) << output;
    EXPECT_GE(*pictures, 1u);
    EXPECT_LE(*pictures, kMaxPictures);
    fs::remove(output);
  }
}

// FFmpeg, reading a source through the same patches, gets the view the tag
// reader got: the audio and the tags within the limits, and nothing of what
// would cost it memory and time. A plain tagged file needs no patch.
TEST(TagGuard, FfmpegReadsThePatchedViewWhole) {
  fixture::TempDir dir;
  struct GuardCase {
    SourceKind kind;
    bool (*prepare)(const fs::path&);
    bool patched;
  };
  const GuardCase cases[] = {
      {SourceKind::Mp3, [](const fs::path& p) { return ft::PrependBytes(p, TagWithExpandingFrame()); }, true},
      {SourceKind::Flac, [](const fs::path& p) { return ft::SetFlacComment(p, ManyValues(kMaxTagValues + 50)); },
       true},
      {SourceKind::Flac,
       [](const fs::path& p) {
         return ft::SetFlacComment(p, {"TITLE=Title"}) && ft::AddFlacPictures(p, kMaxPictures + 20, 64);
       },
       true},
      {SourceKind::Mp3, [](const fs::path& p) { return ft::PrependBytes(p, TagWithCover()); }, false},
  };
  for (const GuardCase& c : cases) {
    const fs::path source = dir / ("Song." + fixture::SourceExtension(c.kind));
    std::string error;
    ASSERT_TRUE(fixture::MakeSource(c.kind, source, kSeconds, &error)) << error;
    ASSERT_TRUE(c.prepare(source));
    const std::vector<BytePatch> patches = TagGuardPatches(source);
    EXPECT_EQ(!patches.empty(), c.patched) << source;
    std::vector<uint8_t> bytes = fixture::ReadBytes(source);
    for (const BytePatch& patch : patches) bytes.at(static_cast<size_t>(patch.offset)) = patch.value;
    const fs::path view = dir / ("View." + fixture::SourceExtension(c.kind));
    ASSERT_TRUE(fixture::WriteBytes(view, bytes));
    const auto title = ft::RunTool({"ffprobe", "-v", "error", "-show_entries", "format_tags=title", "-of",
                                    "default=nw=1:nk=1", view.string()});
    EXPECT_EQ(title.value_or("not opened"), "Title\n") << source;
    const auto pictures = PicturesFfmpegOpens(view);
    ASSERT_TRUE(pictures) << source;
    EXPECT_LE(*pictures, kMaxPictures);
    fs::remove(source);
  }
}

}  // namespace

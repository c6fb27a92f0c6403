// The media reader opens sources through the tag guard: FFmpeg never sees the
// tags the tag reader refuses (too many values, too many pictures, frames
// that expand far), and the audio it decodes is untouched by the patches.

#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/guarded_input.h"
#include "support/media_fixture.h"
#include "support/probe_sources.h"
#include "support/tag_fixture.h"
#include "tags/tag_guard.h"
#include "tags/tag_limits.h"

namespace {

namespace fs = std::filesystem;
namespace ft = fixture::tags;
using fixture::SourceKind;

constexpr double kSeconds = 1.0;
constexpr size_t kBombBytes = 32u << 20;
const std::vector<uint8_t> kImage = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 1, 2, 3, 4};

std::vector<std::string> ManyValues(size_t count) {
  std::vector<std::string> fields = {"TITLE=Title"};
  for (size_t i = 0; i < count; ++i) fields.push_back("X" + std::to_string(i) + "=" + std::to_string(i));  // one dictionary entry each
  return fields;
}

// What a demuxer opened on `path` holds: its tag values, its pictures and the
// largest of them.
struct DemuxerView {
  int values = 0;
  size_t pictures = 0;
  size_t largestPicture = 0;
};

DemuxerView ViewOf(const media::ff::InputFormat& format) {
  DemuxerView view;
  view.values = av_dict_count(format->metadata);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream& stream = *format->streams[i];
    if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) continue;
    ++view.pictures;
    view.largestPicture = std::max(view.largestPicture, static_cast<size_t>(stream.attached_pic.size));
  }
  return view;
}

std::optional<DemuxerView> Open(const fs::path& path, const std::vector<BytePatch>& patches) {
  media::ff::GuardedIo io;
  media::ff::InputFormat format;
  if (media::ff::OpenGuardedInput(path, patches, io, format) < 0) return std::nullopt;
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return std::nullopt;
  return ViewOf(format);
}

TEST(GuardedInput, FfmpegSeesOnlyTheTagsWithinTheLimitsAndTheWholeAudio) {
  fixture::TempDir dir;
  struct Case {
    const char* name;
    SourceKind kind;
    bool (*prepare)(const fs::path&);
  };
  const Case cases[] = {
      {"FlacTooManyValues", SourceKind::Flac,
       [](const fs::path& p) { return ft::SetFlacComment(p, ManyValues(kMaxTagValues + 50)); }},
      {"FlacTooManyPictures", SourceKind::Flac,
       [](const fs::path& p) { return ft::SetFlacComment(p, {"TITLE=Title"}) && ft::AddFlacPictures(p, kMaxPictures + 20, 64); }},
      {"Mp3FrameExpandingFar", SourceKind::Mp3,
       [](const fs::path& p) {
         return ft::PrependBytes(p, ft::Id3v24Tag({ft::Id3Text("TIT2", "Title"),
                                                   ft::Compressed(ft::Id3Picture(kImage), kBombBytes)}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plain = dir / ("Plain." + fixture::SourceExtension(c.kind));
    const fs::path hostile = dir / ("Hostile." + fixture::SourceExtension(c.kind));
    std::string error;
    ASSERT_TRUE(fixture::MakeSource(c.kind, plain, kSeconds, &error)) << error;
    fs::copy_file(plain, hostile, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(c.prepare(hostile));

    const std::vector<BytePatch> patches = TagGuardPatches(hostile);
    ASSERT_FALSE(patches.empty());
    const auto unguarded = Open(hostile, {});
    const auto guarded = Open(hostile, patches);
    ASSERT_TRUE(unguarded && guarded);
    // The case is hostile: FFmpeg alone takes what the limits refuse.
    EXPECT_TRUE(unguarded->values > static_cast<int>(kMaxTagValues) || unguarded->pictures > kMaxPictures ||
                unguarded->largestPicture >= kBombBytes);
    EXPECT_LE(guarded->values, static_cast<int>(kMaxTagValues) + 1);
    EXPECT_LE(guarded->pictures, kMaxPictures);
    EXPECT_LT(guarded->largestPicture, kBombBytes);

    // The reader goes through the guard and decodes what the untagged file holds.
    const auto expected = fixture::DecodeWithMediaLayer(plain, &error);
    ASSERT_TRUE(expected) << error;
    const auto decoded = fixture::DecodeWithMediaLayer(hostile, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->samples, expected->samples);
    EXPECT_EQ(decoded->duration, expected->duration);
  }
}

}  // namespace

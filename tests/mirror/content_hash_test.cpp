// The audio hash stays when only the tags change and changes with the audio;
// the tags hash the other way round. On files made and retagged by real
// encoders and tag tools.

#include "mirror/content_hash.h"

#include <gtest/gtest.h>

#include <fstream>

#include "mirror_fixture.h"

namespace fs = std::filesystem;
using mirror_fixture::MakeTone;
using mirror_fixture::RetagCopy;
using mirror_fixture::Tool;

namespace {

// A failed hash is recorded as a test failure and an empty ContentHashes returned, because ASSERT
// macros cannot be used in a function that returns a value.
ContentHashes Hashes(const fs::path& path) {
  std::string reason;
  const auto hashes = HashContent(path, reason);
  EXPECT_TRUE(hashes) << reason;
  return hashes.value_or(ContentHashes{});
}

// `codec` holds the ffmpeg arguments for both the original and the reencoded file, so those two
// differ in their tone and not in how they were encoded.
struct FormatCase {
  const char* extension;
  std::vector<std::string> codec;
  PayloadFormat format;
  std::vector<std::string> retagExtra;  // for ffmpeg -c copy
};

class PerFormat : public testing::TestWithParam<FormatCase> {};

// Three files cross the two hashes: the retagged copy shares its audio with the original, the
// reencoded one its title. Checking both hashes on both files shows that neither hash reacts to
// the other's part.
TEST_P(PerFormat, RetaggedCopyKeepsAudioHashAndReencodedAudioChangesIt) {
  const FormatCase& format = GetParam();
  fixture::TempDir dir;
  const fs::path original = dir / (std::string("original.") + format.extension);
  const fs::path retagged = dir / (std::string("retagged.") + format.extension);
  const fs::path reencoded = dir / (std::string("reencoded.") + format.extension);
  MakeTone(original, 440, "First Title", format.codec);
  // The longer title makes the tags grow, so where they precede the audio it starts at another
  // offset. A hash that took in positions would change here.
  RetagCopy(original, retagged, "A much longer second title, so that the tags grow", format.retagExtra);
  MakeTone(reencoded, 660, "First Title", format.codec);

  const ContentHashes before = Hashes(original);
  const ContentHashes afterRetag = Hashes(retagged);
  const ContentHashes afterEncode = Hashes(reencoded);
  // Checks that the format was recognised. A file hashed whole would have its audio hash changed
  // by the new title.
  EXPECT_EQ(before.format, format.format) << PayloadFormatName(before.format);
  EXPECT_EQ(afterRetag.audio, before.audio);
  EXPECT_NE(afterRetag.tags, before.tags);
  EXPECT_NE(afterEncode.audio, before.audio);
  EXPECT_EQ(afterEncode.tags, before.tags);
}

// Ogg Vorbis and Opus share PayloadFormat::Ogg, as the format names the container. The AIFF case
// needs -write_id3v2 for the copy too, since ffmpeg writes no ID3v2 tag to AIFF by default. The
// extension becomes the test's name, so it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Formats, PerFormat,
    testing::Values(FormatCase{"flac", {"-c:a", "flac"}, PayloadFormat::Flac, {}},
                    FormatCase{"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, PayloadFormat::Mp3, {}},
                    FormatCase{"ogg", {"-c:a", "libvorbis"}, PayloadFormat::Ogg, {}},
                    FormatCase{"opus", {"-c:a", "libopus"}, PayloadFormat::Ogg, {}},
                    FormatCase{"m4a", {"-c:a", "aac", "-b:a", "96k"}, PayloadFormat::Mp4, {}},
                    FormatCase{"wav", {"-c:a", "pcm_s16le"}, PayloadFormat::Wav, {}},
                    FormatCase{"aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}, PayloadFormat::Aiff,
                               {"-write_id3v2", "1"}},
                    FormatCase{"wv", {"-c:a", "wavpack"}, PayloadFormat::WavPack, {}}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.extension); });

// The tag tools users run, each rewriting the file in place.
TEST(ContentHash, FlacRetaggedByMetaflacKeepsItsAudioHash) {
  fixture::TempDir dir;
  const fs::path flac = dir / "song.flac";
  MakeTone(flac, 440, "Title", {"-c:a", "flac"});
  const ContentHashes before = Hashes(flac);
  const auto picture = fixture::tags::MakeImage(dir.path(), "png", 64, 64, true);
  ASSERT_TRUE(picture);
  // The temporary stream closes at the end of this statement, so the whole picture is on disk
  // before metaflac reads it.
  std::ofstream(dir / "cover.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(picture->data()), static_cast<std::streamsize>(picture->size()));
  // The old title is removed first because --set-tag adds a field and does not replace one of the
  // same name.
  Tool({"metaflac", "--remove-tag=TITLE", "--set-tag=TITLE=Another title", "--set-tag=ALBUM=An album",
        "--import-picture-from=" + (dir / "cover.png").string(), flac.string()});
  const ContentHashes after = Hashes(flac);
  EXPECT_EQ(after.audio, before.audio);
  EXPECT_NE(after.tags, before.tags);
}

TEST(ContentHash, OggRetaggedByVorbiscommentKeepsItsAudioHash) {
  fixture::TempDir dir;
  const fs::path ogg = dir / "song.ogg";
  MakeTone(ogg, 440, "Title", {"-c:a", "libvorbis"});
  const ContentHashes before = Hashes(ogg);
  // A comment of several kilobytes moves every page boundary after it.
  Tool({"vorbiscomment", "-w", "-t", "TITLE=" + std::string(9000, 'x'), "-t", "ARTIST=Someone", ogg.string()});
  // The equal audio hash shows that it does not depend on how the packets are laid out in pages.
  const ContentHashes after = Hashes(ogg);
  EXPECT_EQ(after.audio, before.audio);
  EXPECT_NE(after.tags, before.tags);
}

// With +faststart the index goes before the audio data, so the data sits elsewhere in the file and
// the chunk offsets in the index change. Neither may reach the audio hash.
TEST(ContentHash, MovingTheMp4IndexToTheFrontChangesNoAudio) {
  fixture::TempDir dir;
  const fs::path m4a = dir / "song.m4a";
  const fs::path fastStart = dir / "faststart.m4a";
  MakeTone(m4a, 440, "Title", {"-c:a", "aac"});
  RetagCopy(m4a, fastStart, "Title", {"-movflags", "+faststart"});
  EXPECT_EQ(Hashes(fastStart).audio, Hashes(m4a).audio);
}

// Files whose structure is unknown or broken are hashed whole: any change is
// a change of audio.
TEST(ContentHash, UnknownAndBrokenFilesAreAllAudio) {
  fixture::TempDir dir;
  const fs::path flac = dir / "song.flac";
  MakeTone(flac, 440, "Title", {"-c:a", "flac"});
  const fs::path truncated = dir / "truncated.flac";
  std::ifstream in(flac, std::ios::binary);
  // 20 bytes end inside the first metadata block: 4 for the "fLaC" marker, 4 for the block header
  // and 12 of STREAMINFO's 34. The marker is right but the structure cannot be followed to its
  // end.
  std::vector<char> head(20);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  std::ofstream(truncated, std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
  std::ofstream(dir / "notes.txt") << "not audio at all";
  // Creates a file of no bytes, which must still give one span, of size 0, and not an empty list.
  std::ofstream(dir / "empty.mp3");

  for (const fs::path& path : {truncated, dir / "notes.txt", dir / "empty.mp3"}) {
    std::string reason;
    const auto layout = ReadPayloadLayout(path, reason);
    // A broken structure is not an error: the layout is returned with format Whole. Failure is
    // left for paths that cannot be read as a file, as checked below.
    ASSERT_TRUE(layout) << reason;
    EXPECT_EQ(layout->format, PayloadFormat::Whole) << path;
    ASSERT_EQ(layout->spans.size(), 1u) << path;
    EXPECT_EQ(layout->spans[0].size, fs::file_size(path)) << path;
  }
  std::string reason;
  // A missing file and a folder give no hashes at all, so a caller cannot take them for an empty
  // file.
  EXPECT_FALSE(HashContent(dir / "missing.flac", reason));
  EXPECT_NE(reason.find("missing.flac"), std::string::npos);
  EXPECT_FALSE(HashContent(dir.path(), reason));
}

// Every byte is in at most one span, and every span lies inside the file.
TEST(ContentHash, SpansLieInsideTheFileWithoutOverlap) {
  fixture::TempDir dir;
  for (const auto& [name, codec] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"a.flac", {"-c:a", "flac"}}, {"a.mp3", {"-c:a", "libmp3lame"}}, {"a.ogg", {"-c:a", "libvorbis"}},
           {"a.m4a", {"-c:a", "aac"}}, {"a.wav", {"-c:a", "pcm_s16le"}}}) {
    MakeTone(dir / name, 440, "Title", codec);
    std::string reason;
    const auto layout = ReadPayloadLayout(dir / name, reason);
    ASSERT_TRUE(layout) << reason;
    // Sorted as a copy, because the check below needs file order and the layout need not list its
    // spans that way.
    auto spans = layout->spans;
    std::sort(spans.begin(), spans.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
    uint64_t end = 0;
    for (const PayloadSpan& span : spans) {
      // `end` is where the previous span stopped. After a span at 100 of size 50 it is 150, so the
      // next may start at 150 or later. Gaps are allowed, since tags and headers may lie between
      // spans.
      EXPECT_GE(span.offset, end) << name;
      end = span.offset + span.size;
    }
    // With the spans in order and free of overlap, the last `end` is the highest, so one
    // comparison covers them all.
    EXPECT_LE(end, fs::file_size(dir / name)) << name;
  }
}

}  // namespace

// Sources the media layer decodes, listed under their own badges (not as
// the WAV their PCM would otherwise make them): DSD, Matroska and WebM, and
// the codecs outside the format table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "probe/file_detection.h"
#include "probe/folder_walker.h"
#include "probe/header_readers.h"
#include "support/dsd_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

bool Ffmpeg(const std::string& arguments, const fs::path& out) {
  const std::string line = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=1000:duration=1:sample_rate=48000' -ac 2 " +
                           arguments + " '" + out.string() + "'";
  return std::system(line.c_str()) == 0;
}

}  // namespace

TEST(MediaSources, ListedUnderTheirOwnBadges) {
  fixture::TempDir dir;
  struct Case {
    const char* name;
    const char* ffmpegArguments;  // null: a DSD file written by the test
    const char* badge;
    uint32_t sampleRate;
    uint16_t bits;
  };
  const Case cases[] = {
      {"song.dsf", nullptr, "DSD", fixture::kDsd64Rate, 1},
      {"song.dff", nullptr, "DSD", fixture::kDsd64Rate, 1},
      {"pcm.mka", "-c:a pcm_s16le", "MKA", 48000, 16},
      {"flac.mka", "-c:a flac", "FLAC", 48000, 16},
      {"song.webm", "-c:a libopus", "OPUS", 48000, 0},
      {"song.tta", "-c:a tta", "TTA", 48000, 16},
      {"song.ac3", "-c:a ac3", "AC3", 48000, 0},
      {"song.wv", "-c:a wavpack", "WV", 48000, 16},  // WavPack keeps its width, though FFmpeg calls it lossy too
      {"wide.wv", "-c:a wavpack -sample_fmt s32p", "WV", 48000, 32},
      {"song.aiff", "-c:a pcm_s16be", "AIFF", 48000, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / c.name;
    if (c.ffmpegArguments == nullptr) {
      const auto container = fs::path(c.name).extension() == ".dsf" ? fixture::DsdContainer::Dsf
                                                                      : fixture::DsdContainer::Dff;
      ASSERT_TRUE(fixture::WriteDsd(path, container, fixture::kDsd64Rate / 2));
    } else {
      ASSERT_TRUE(Ffmpeg(c.ffmpegArguments, path));
    }
    EXPECT_TRUE(HasReadableExtension(path));
    const std::unique_ptr<FileEntry> entry = AddFile(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->BadgeName(), c.badge);
    EXPECT_EQ(entry->sampleRate, c.sampleRate);
    EXPECT_EQ(entry->bitsPerSample, c.bits);
    EXPECT_NEAR(entry->duration, c.ffmpegArguments == nullptr ? 0.5 : 1.0, 0.05);
  }
}

// FFmpeg reads Matroska and WebM alike: the EBML header's DocType tells
// them apart, and a file without one has none.
TEST(MediaSources, MatroskaDocType) {
  fixture::TempDir dir;
  ASSERT_TRUE(Ffmpeg("-c:a libopus", dir / "a.webm"));
  ASSERT_TRUE(Ffmpeg("-c:a libopus", dir / "a.mka"));
  EXPECT_EQ(MatroskaDocType(dir / "a.webm"), "webm");
  EXPECT_EQ(MatroskaDocType(dir / "a.mka"), "matroska");
  // A cut header, a size past the end, and no EBML at all.
  for (const std::string& bytes : {std::string("\x1A\x45\xDF\xA3\x9F\x42\x82\x88matr", 12),
                                   std::string("\x1A\x45\xDF\xA3\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12),
                                   std::string("RIFF....WAVE")}) {
    std::ofstream(dir / "bad.mka", std::ios::binary) << bytes;
    EXPECT_FALSE(MatroskaDocType(dir / "bad.mka").has_value());
  }
}

// Disc images cut by their CUE sheet: each track converts on its own lane
// from its own start, the lossless outputs joined give back the image sample
// for sample, the lossy ones have their track's length, and each output
// carries the sheet's tags over the image's.

#include <gtest/gtest.h>

#include <random>

#include "codecs/media_layer.h"
#include "probe/cue_tracks.h"
#include "support/media_fixture.h"
#include "support/run_fixture.h"
#include "tags/tag_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr fixture::PcmFormat kCd{44100, 2, 16};
constexpr int64_t kImageFrames = 7 * 44100 + 123;  // ends between CD frames

// Four tracks: audio before track 1 (INDEX 00 to 01), gaps before tracks 2
// and 4, a PREGAP the image does not hold before track 3.
constexpr const char* kSheet =
    "REM GENRE \"Test Genre\"\n"
    "REM DATE 2024\n"
    "REM COMMENT \"Sheet comment\"\n"
    "CATALOG 0123456789012\n"
    "PERFORMER \"Disc Artist\"\n"
    "TITLE \"The Disc\"\n"
    "FILE \"image.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"One\"\n"
    "    INDEX 00 00:00:00\n"
    "    INDEX 01 00:00:40\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Two\"\n"
    "    PERFORMER \"Guest\"\n"
    "    ISRC GBAYE0000002\n"
    "    INDEX 00 00:02:00\n"
    "    INDEX 01 00:02:50\n"
    "  TRACK 03 AUDIO\n"
    "    TITLE \"Three\"\n"
    "    PREGAP 00:01:00\n"
    "    INDEX 01 00:04:10\n"
    "  TRACK 04 AUDIO\n"
    "    TITLE \"Four\"\n"
    "    INDEX 00 00:05:00\n"
    "    INDEX 01 00:05:30\n";

// Noise, so a sample out of place cannot match by chance.
std::vector<int32_t> Noise(int64_t frames, uint16_t channels) {
  std::mt19937 generator(7);
  std::uniform_int_distribution<int32_t> value(-20000, 20000);
  std::vector<int32_t> samples(static_cast<size_t>(frames) * channels);
  for (int32_t& s : samples) s = value(generator);
  return samples;
}

class CueImage : public fixture::RunFixture, public testing::WithParamInterface<std::string> {
 protected:
  // The image (WAV, or FLAC or MP3 made from it by ffmpeg) and its sheet;
  // the sheet names "image.wav" either way. What the image decodes to is
  // what the tracks must give back.
  void SetUp() override {
    const std::vector<int32_t> noise = Noise(kImageFrames, kCd.channels);
    ASSERT_TRUE(fixture::WriteWav(dir_ / "image.wav", kCd, noise));
    const fs::path image = dir_ / ("image." + GetParam());
    if (GetParam() != "wav") {
      fixture::ShellOutput("ffmpeg -v error -y -i '" + (dir_ / "image.wav").string() +
                           "' -metadata ALBUM=ImageAlbum -metadata COMPOSER=FromImage -metadata TITLE=WholeImage"
                           " -metadata disc=2 -metadata REPLAYGAIN_TRACK_GAIN='-3.00 dB' '" + image.string() + "'");
      fs::remove(dir_ / "image.wav");
      ASSERT_TRUE(fs::exists(image));
    }
    std::string error;
    const auto decoded = fixture::DecodeWithMediaLayer(image, &error);
    ASSERT_TRUE(decoded) << error;
    image_ = decoded->samples;
    if (GetParam() != "mp3") {
      ASSERT_TRUE(image_ == noise) << "a lossless image holds the noise";
    }
    frames_ = static_cast<int64_t>(decoded->frames());
    ASSERT_TRUE(fixture::WriteText(dir_ / "disc.cue", kSheet));
  }

  EntryList AddSheet(GapPlacement gaps) {
    std::vector<std::unique_ptr<FileEntry>> made;
    std::string error;
    EXPECT_TRUE(AddCueSheet(dir_ / "disc.cue", gaps, made, error)) << error;
    EntryList rows;
    for (auto& row : made) rows.push_back(std::move(row));
    return rows;
  }

  // The decoded outputs of `rows` in order, joined.
  std::vector<int32_t> Joined(const EntryList& rows, const std::string& extension) {
    std::vector<int32_t> joined;
    for (const auto& row : rows) {
      std::string error;
      const auto decoded = fixture::DecodeWithMediaLayer(outDir() / (row->name + "." + extension), &error);
      EXPECT_TRUE(decoded) << row->name << ": " << error;
      if (decoded) joined.insert(joined.end(), decoded->samples.begin(), decoded->samples.end());
    }
    return joined;
  }

  std::vector<int32_t> Stretch(int64_t start, int64_t end) const {
    return {image_.begin() + start * kCd.channels, image_.begin() + end * kCd.channels};
  }

  std::vector<int32_t> image_;
  int64_t frames_ = 0;  // the image's length in sample frames
};

TEST_P(CueImage, RowsHaveTheirTracksNamesAndDurations) {
  const EntryList rows = AddSheet(GapPlacement::PreviousTrack);
  ASSERT_EQ(rows.size(), 4u);
  const char* names[] = {"01 - One", "02 - Two", "03 - Three", "04 - Four"};
  const int64_t ends[] = {200 * 588, 310 * 588, 405 * 588, frames_};
  int64_t start = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->name, names[i]);
    EXPECT_DOUBLE_EQ(rows[i]->duration, static_cast<double>(ends[i] - start) / 44100) << names[i];
    EXPECT_EQ(rows[i]->sampleRate, 44100u);
    EXPECT_EQ(rows[i]->channels, 2u);
    EXPECT_EQ(rows[i]->path.extension(), "." + GetParam());
    start = ends[i];
  }
}

// Two lanes, so tracks of one image decode at once, each from its own start
// (a lossless image seeks there; an MP3 image is decoded from its start).
TEST_P(CueImage, LosslessTracksJoinedAreTheImage) {
  settings_.lanes = 2;
  for (AudioFormat target : {AudioFormat::Wav, AudioFormat::Flac}) {
    settings_.exportFormat = ToInt(target);
    const EntryList rows = AddSheet(GapPlacement::PreviousTrack);
    RunRows(rows);
    const std::vector<int32_t> joined = Joined(rows, std::string(OutputExtension(target)));
    ASSERT_EQ(joined.size(), image_.size()) << OutputExtension(target);
    EXPECT_TRUE(joined == image_) << OutputExtension(target);
    for (const auto& entry : fs::directory_iterator(outDir())) fs::remove(entry.path());
  }
}

TEST_P(CueImage, GapOptionsMoveOrDropTheGaps) {
  settings_.exportFormat = ToInt(AudioFormat::Wav);
  struct Case {
    GapPlacement gaps;
    std::vector<std::pair<int64_t, int64_t>> ranges;
  };
  const Case cases[] = {
      {GapPlacement::NextTrack, {{0, 150 * 588}, {150 * 588, 310 * 588}, {310 * 588, 375 * 588}, {375 * 588, frames_}}},
      {GapPlacement::LeftOut, {{40 * 588, 150 * 588}, {200 * 588, 310 * 588}, {310 * 588, 375 * 588}, {405 * 588, frames_}}},
  };
  for (const Case& c : cases) {
    const EntryList rows = AddSheet(c.gaps);
    RunRows(rows);
    std::vector<int32_t> expected;
    for (const auto& [start, end] : c.ranges) {
      const auto part = Stretch(start, end);
      expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(Joined(rows, "wav") == expected) << static_cast<int>(c.gaps);
    for (const auto& entry : fs::directory_iterator(outDir())) fs::remove(entry.path());
  }
}

TEST_P(CueImage, LossyTracksKeepTheirLengthAndTags) {
  settings_.exportFormat = ToInt(AudioFormat::Mp3);
  const EntryList rows = AddSheet(GapPlacement::PreviousTrack);
  RunRows(rows);
  for (const auto& row : rows) {
    std::string error;
    const auto decoded = fixture::DecodeWithMediaLayer(outDir() / (row->name + ".mp3"), &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(static_cast<int64_t>(decoded->frames()), row->imageTrack->endFrame - row->imageTrack->startFrame)
        << row->name;
  }
  const TagRecord second = ReadFileTags(outDir() / "02 - Two.mp3");
  auto field = [&](const char* key) {
    const auto found = second.fields.find(key);
    return found == second.fields.end() ? std::string() : found->second.front();
  };
  EXPECT_EQ(field("TITLE"), "Two");
  EXPECT_EQ(field("ARTIST"), "Guest");
  EXPECT_EQ(field("ALBUMARTIST"), "Disc Artist");
  EXPECT_EQ(field("ALBUM"), "The Disc");
  EXPECT_EQ(field("TRACKNUMBER"), "2/4");
  EXPECT_EQ(field("ISRC"), "GBAYE0000002");
  EXPECT_EQ(field("DATE"), "2024");
  EXPECT_EQ(field("GENRE"), "Test Genre");
  EXPECT_EQ(field("BARCODE"), "0123456789012");
  EXPECT_EQ(field("COMMENT"), "Sheet comment");
  if (GetParam() != "wav") {
    // Of the image's own tags only those of the whole disc hold for a track.
    EXPECT_EQ(field("DISCNUMBER"), "2");
    EXPECT_EQ(field("COMPOSER"), "");
    EXPECT_EQ(field("REPLAYGAIN_TRACK_GAIN"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Images, CueImage, testing::Values("wav", "flac", "mp3"));

}  // namespace

namespace {

// One FILE per track, with each gap at the end of the file before its track
// (INDEX 00 there, INDEX 01 at the next file's start) or at the start of
// its own file (both INDEX lines there): every --cue-gaps mode puts the
// gaps where it says, sample for sample.
class MultiFileCue : public fixture::RunFixture {
 protected:
  void SetUp() override {
    std::mt19937 generator(11);
    std::uniform_int_distribution<int32_t> value(-20000, 20000);
    for (size_t i = 0; i < 3; ++i) {
      std::vector<int32_t> samples(static_cast<size_t>(kSeconds[i]) * 44100 * 2);
      for (int32_t& s : samples) s = value(generator);
      ASSERT_TRUE(fixture::WriteWav(dir_ / ("f" + std::to_string(i) + ".wav"), kCd, samples));
      files_.push_back(std::move(samples));
    }
  }

  // Seconds `from` to `to` of file `file`.
  std::vector<int32_t> Part(size_t file, int64_t from, int64_t to) const {
    return std::vector<int32_t>(files_[file].begin() + from * 44100 * 2, files_[file].begin() + to * 44100 * 2);
  }
  static std::vector<int32_t> Join(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> joined;
    for (const auto& p : parts) joined.insert(joined.end(), p.begin(), p.end());
    return joined;
  }

  struct Case {
    GapPlacement gaps;
    std::vector<std::vector<int32_t>> tracks;
  };
  void Expect(const std::string& sheet, const std::vector<Case>& cases) {
    ASSERT_TRUE(fixture::WriteText(dir_ / "disc.cue", sheet));
    settings_.exportFormat = ToInt(AudioFormat::Wav);
    for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.gaps));
      std::vector<std::unique_ptr<FileEntry>> made;
      std::string error;
      ASSERT_TRUE(AddCueSheet(dir_ / "disc.cue", c.gaps, made, error)) << error;
      ASSERT_EQ(made.size(), 3u);
      EntryList rows;
      for (auto& row : made) rows.push_back(std::move(row));
      RunRows(rows);
      for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_DOUBLE_EQ(rows[i]->duration, static_cast<double>(c.tracks[i].size() / 2) / 44100) << rows[i]->name;
        const auto written = fixture::ReadWav(outDir() / (rows[i]->name + ".wav"));
        ASSERT_TRUE(written) << rows[i]->name;
        EXPECT_TRUE(written->samples == c.tracks[i]) << rows[i]->name << ": " << written->samples.size() << " samples";
      }
      for (const auto& entry : fs::directory_iterator(outDir())) fs::remove(entry.path());
    }
  }

  static constexpr int64_t kSeconds[] = {5, 4, 3};
  std::vector<std::vector<int32_t>> files_;
};

TEST_F(MultiFileCue, GapsAtTheEndOfTheFileBefore) {
  // 2 s of gap at the end of f0 before track 2, 1 s at the end of f1 before track 3.
  Expect("FILE \"f0.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    INDEX 00 00:03:00\n"
         "FILE \"f1.wav\" WAVE\n    INDEX 01 00:00:00\n"
         "  TRACK 03 AUDIO\n    INDEX 00 00:03:00\n"
         "FILE \"f2.wav\" WAVE\n    INDEX 01 00:00:00\n",
         {{GapPlacement::PreviousTrack, {Part(0, 0, 5), Part(1, 0, 4), Part(2, 0, 3)}},
          {GapPlacement::NextTrack, {Part(0, 0, 3), Join({Part(0, 3, 5), Part(1, 0, 3)}), Join({Part(1, 3, 4), Part(2, 0, 3)})}},
          {GapPlacement::LeftOut, {Part(0, 0, 3), Part(1, 0, 3), Part(2, 0, 3)}}});
}

TEST_F(MultiFileCue, GapsAtTheStartOfTheirOwnFile) {
  // 2 s of gap at the start of f1, 1 s at the start of f2.
  Expect("FILE \"f0.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
         "FILE \"f1.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
         "FILE \"f2.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n",
         {{GapPlacement::PreviousTrack, {Join({Part(0, 0, 5), Part(1, 0, 2)}), Join({Part(1, 2, 4), Part(2, 0, 1)}), Part(2, 1, 3)}},
          {GapPlacement::NextTrack, {Part(0, 0, 5), Part(1, 0, 4), Part(2, 0, 3)}},
          {GapPlacement::LeftOut, {Part(0, 0, 5), Part(1, 2, 4), Part(2, 1, 3)}}});
}

}  // namespace

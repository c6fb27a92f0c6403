// Tags written for a device: pictures resized or made baseline JPEG by
// FFmpeg, kept byte for byte when within the limits, and ID3v2.3 with
// several values in one text.

#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include <zlib.h>

#include "support/tag_fixture.h"
#include "support/wav_fixture.h"
#include "tags/cover_fit.h"
#include "tags/tag_writer.h"

namespace fs = std::filesystem;

namespace {

// A PNG whose header claims 40000 × 40000 pixels over a few bytes of data.
std::vector<uint8_t> HugeClaimingPng() {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto chunk = [&png](const char* type, std::vector<uint8_t> data) {
    const auto put32 = [&png](uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(v >> shift));
    };
    put32(static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  chunk("IHDR", {0, 0, 0x9C, 0x40, 0, 0, 0x9C, 0x40, 8, 6, 0, 0, 0});
  chunk("IDAT", {0x78, 0x9C, 0x63, 0, 0, 0, 1, 0, 1});
  chunk("IEND", {});
  return png;
}

struct ImageFacts {
  std::string codec;
  std::string profile;
  int width = 0;
  int height = 0;
};

// What ffprobe reads from an image's bytes.
ImageFacts ProbeImage(const fixture::TempDir& dir, const std::vector<uint8_t>& bytes) {
  const fs::path file = dir / "probed.img";
  EXPECT_TRUE(fixture::WriteBytes(file, bytes));
  const auto text = fixture::tags::RunTool({"ffprobe", "-v", "error", "-show_entries",
                                            "stream=codec_name,profile,width,height", "-of", "csv=p=0", file.string()});
  ImageFacts facts;
  if (!text) return facts;
  std::stringstream fields(*text);
  std::string width, height;
  std::getline(fields, facts.codec, ',');
  std::getline(fields, facts.profile, ',');
  std::getline(fields, width, ',');
  std::getline(fields, height);
  facts.width = width.empty() ? 0 : std::stoi(width);
  facts.height = height.empty() ? 0 : std::stoi(height);
  return facts;
}

// Each picture is fitted to the form: scaled with its aspect kept, a PNG
// stays PNG unless JPEG is asked for, and one already within the limits
// keeps its very bytes.
TEST(DevicePictures, FitTheFormOrKeepTheirBytes) {
  fixture::TempDir dir;
  struct Case {
    const char* name;
    const char* format;  // of the source picture
    int width, height;
    TagForm form;
    bool kept;
    ImageFacts expected;
  };
  const Case cases[] = {
      {"wide png scaled", "png", 1200, 800, {false, 300, 0}, false, {"png", "", 300, 200}},
      {"tall jpeg to baseline", "jpg", 500, 1000, {false, 600, 80}, false, {"mjpeg", "Baseline", 300, 600}},
      {"small png to jpeg", "png", 200, 100, {false, 300, 90}, false, {"mjpeg", "Baseline", 200, 100}},
      {"small baseline jpeg", "jpg", 200, 200, {false, 300, 90}, true, {"mjpeg", "Baseline", 200, 200}},
      {"small png", "png", 200, 100, {false, 300, 0}, true, {"png", "", 200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = fixture::tags::MakeImage(dir.path(), c.format, c.width, c.height);
    ASSERT_TRUE(image);
    TagPicture picture{kPictureFrontCover, c.format == std::string("png") ? "image/png" : "image/jpeg", "Front", *image};
    std::string error;
    ASSERT_TRUE(FitPicture(picture, c.form, error)) << error;
    EXPECT_EQ(picture.data == *image, c.kept);
    const ImageFacts facts = ProbeImage(dir, picture.data);
    EXPECT_EQ(facts.codec, c.expected.codec);
    if (!c.expected.profile.empty()) EXPECT_EQ(facts.profile, c.expected.profile);
    EXPECT_EQ(facts.width, c.expected.width);
    EXPECT_EQ(facts.height, c.expected.height);
    EXPECT_EQ(picture.mimeType, c.expected.codec == "png" ? "image/png" : "image/jpeg");
  }
  // Bytes that are no image are refused and left as they were.
  TagPicture broken{kPictureFrontCover, "image/png", "", {0x89, 'P', 'N', 'G', 1, 2, 3}};
  const TagPicture before = broken;
  std::string error;
  EXPECT_FALSE(FitPicture(broken, {false, 300, 90}, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(broken, before);
  // Nor is a picture decoded whose header claims gigabytes of pixels.
  TagPicture huge{kPictureFrontCover, "image/png", "", HugeClaimingPng()};
  EXPECT_FALSE(FitPicture(huge, {false, 300, 0}, error));
}

// ID3v2.3 for MP3 and WAV: TagLib reads a version 3 tag whose artists are
// one text parted by "/", as ffprobe shows it too (MP3), and the covers are
// resized inside it.
TEST(DeviceTags, Id3v23ForMp3AndWav) {
  fixture::TempDir dir;
  const auto png = fixture::tags::MakeImage(dir.path(), "png", 800, 400);
  const auto jpg = fixture::tags::MakeImage(dir.path(), "jpg", 64, 64);
  ASSERT_TRUE(png && jpg);
  const TagRecord tags = fixture::tags::FullTags(*png, *jpg);
  const TagForm form{true, 300, 85};
  for (const char* extension : {"mp3", "wav"}) {
    SCOPED_TRACE(extension);
    const fs::path file = dir / (std::string("out.") + extension);
    ASSERT_TRUE(fixture::tags::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.5",
                                        file.string()}));
    std::string error;
    ASSERT_TRUE(WriteTags(file, extension == std::string("mp3") ? AudioFormat::Mp3 : AudioFormat::Wav, tags, error,
                          form))
        << error;
    {
      std::unique_ptr<TagLib::MPEG::File> mp3;
      std::unique_ptr<TagLib::RIFF::WAV::File> wav;
      TagLib::ID3v2::Tag* tag = nullptr;
      if (extension == std::string("mp3")) {
        mp3 = std::make_unique<TagLib::MPEG::File>(file.c_str());
        tag = mp3->ID3v2Tag();
      } else {
        wav = std::make_unique<TagLib::RIFF::WAV::File>(file.c_str());
        tag = wav->ID3v2Tag();
      }
      ASSERT_NE(tag, nullptr);
      EXPECT_EQ(tag->header()->majorVersion(), 3u);
      const TagLib::ID3v2::FrameList artists = tag->frameList("TPE1");
      ASSERT_EQ(artists.size(), 1u);
      EXPECT_EQ(artists.front()->toString().to8Bit(true), "Alpha/Beta");
      EXPECT_EQ(tag->frameList("APIC").size(), 2u);
    }
    const auto probed = fixture::tags::Probe(file, dir.path());
    ASSERT_TRUE(probed);
    // ffprobe shows a WAV file's INFO chunk, which parts values its own way.
    if (extension == std::string("mp3")) EXPECT_EQ(probed->tags.at("artist"), "Alpha/Beta");
    ASSERT_EQ(probed->pictures.size(), 2u);
    const ImageFacts front = ProbeImage(dir, probed->pictures.front());
    EXPECT_EQ(front.profile, "Baseline");
    EXPECT_EQ(front.width, 300);
    EXPECT_EQ(front.height, 150);
  }
}

}  // namespace

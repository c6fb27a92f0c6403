// The media probe on real encoder output: format codes, the FLAC rule, the
// constant-rate MP3, a 96 kHz WAV, and files cut or damaged.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "probe/media_probe.h"
#include "support/media_fixture.h"
#include "support/probe_sources.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::SourceKind;

// Length of each shared source; the duration checks and the upper limit for cut files are measured
// against it.
constexpr double kSeconds = 2.0;

// Encodes one file of each kind once for the whole suite, and the tests share them through `dir_`.
// The tests must not change these sources; they write their own files under other names. `Path`
// dereferences `dir_`, so it works only between suite setup and teardown.
class MediaProbe : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixture::TempDir;
    for (SourceKind kind : {SourceKind::Wav96k24, SourceKind::Flac, SourceKind::Mp3,
                            SourceKind::Aac, SourceKind::Alac, SourceKind::Opus}) {
      std::string error;
      // A failed assertion returns from this function, so the kinds after it are not made and
      // tests that need them fail too.
      ASSERT_TRUE(fixture::MakeSource(kind, Path(kind), kSeconds, &error)) << error;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path Path(SourceKind kind) {
    // The kind's number in the name keeps two kinds apart even if they share an extension.
    return *dir_ / ("source" + std::to_string(static_cast<int>(kind)) + "." +
                    fixture::SourceExtension(kind));
  }
  static fixture::TempDir* dir_;
};
fixture::TempDir* MediaProbe::dir_ = nullptr;

TEST_F(MediaProbe, RealFilesOfEveryCodec) {
  const struct {
    SourceKind kind;
    AudioFormat format;
    uint32_t sampleRate;
    uint16_t bits;
    std::optional<uint16_t> bitRateMode;
  } cases[] = {
      // A sample rate beyond 16 bits is kept whole.
      {SourceKind::Wav96k24, AudioFormat::Wav, 96000, 24, kBitRateModeNone},
      {SourceKind::Flac, AudioFormat::Flac, 44100, 16, std::nullopt},
      // libmp3lame's Info frame says constant; lossy streams have no width.
      {SourceKind::Mp3, AudioFormat::Mp3, 44100, 0, kBitRateModeConstant},
      {SourceKind::Aac, AudioFormat::Aac, 44100, 0, kBitRateModeNone},
      {SourceKind::Alac, AudioFormat::Alac, 44100, 16, kBitRateModeNone},
      // Opus decodes at 48000 Hz whatever the source's rate was.
      {SourceKind::Opus, AudioFormat::Opus, 48000, 0, kBitRateModeNone},
  };
  for (const auto& c : cases) {
    const fs::path path = Path(c.kind);
    SCOPED_TRACE(path.filename().string());
    const auto entry = AddFile(path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->decoder, SourceDecoder::MediaLayer);
    EXPECT_EQ(entry->Format(), c.format);
    EXPECT_EQ(entry->sampleRate, c.sampleRate);
    EXPECT_EQ(entry->channels, 2u);
    EXPECT_EQ(entry->bitsPerSample, c.bits);
    // An empty mode means that the case makes no claim about it, as for FLAC; it doesn't mean that
    // the mode must be none.
    if (c.bitRateMode) {
      EXPECT_EQ(entry->bitRateMode, *c.bitRateMode);
    }
    // Lossy encoders work in whole frames, so the length may be off a little: an MP3 frame of 1152
    // samples at 44100 Hz lasts 0.026 seconds, just inside the tolerance.
    EXPECT_NEAR(entry->duration, kSeconds, 0.03);
    const uint64_t length = fs::file_size(path);
    EXPECT_EQ(entry->fileSize, length);
    // The audio's own rate: never more than the whole file's average.
    EXPECT_GT(entry->bitRate, 0u);
    // For the WAV the audio alone is 96000 * 2 * 24 = 4,608,000 bits per second; its file header
    // puts the average slightly above that.
    EXPECT_LE(entry->bitRate, static_cast<uint32_t>(length * 8 / entry->duration));
  }
}

TEST_F(MediaProbe, FlacKeepsTheHeaderReadersValues) {
  // Detection set 44100/2/16 and the file length from the file itself; mark
  // them to see that the probe leaves them.
  FileEntry entry;
  entry.path = Path(SourceKind::Flac);
  entry.sampleRate = 12345;
  entry.channels = 7;
  entry.bitsPerSample = 5;
  entry.fileSize = 99;
  // Calling the probe directly leaves out detection, so the odd values above can't be overwritten
  // by the header reader. For FLAC the probe supplies only format and duration among the fields
  // checked here.
  EXPECT_TRUE(ProbeWithMediaLayer(entry));
  EXPECT_EQ(entry.Format(), AudioFormat::Flac);
  EXPECT_NEAR(entry.duration, kSeconds, 0.03);
  EXPECT_EQ(entry.sampleRate, 12345u);
  EXPECT_EQ(entry.channels, 7u);
  EXPECT_EQ(entry.bitsPerSample, 5u);
  EXPECT_EQ(entry.fileSize, 99u);

  // A tag in front of "fLaC": the reader looks behind it.
  std::vector<uint8_t> bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10};
  bytes.resize(20, 0);
  const std::vector<uint8_t> flac = fixture::ReadBytes(Path(SourceKind::Flac));
  bytes.insert(bytes.end(), flac.begin(), flac.end());
  ASSERT_TRUE(fixture::WriteBytes(*dir_ / "tagged.flac", bytes));
  // AddFile runs detection as well, so here the rate comes from the real header behind the tag.
  // The file size includes the 20 tag bytes.
  const auto tagged = AddFile(*dir_ / "tagged.flac");
  ASSERT_NE(tagged, nullptr);
  EXPECT_EQ(tagged->Format(), AudioFormat::Flac);
  EXPECT_EQ(tagged->sampleRate, 44100u);
  EXPECT_EQ(tagged->fileSize, bytes.size());
  EXPECT_NEAR(tagged->duration, kSeconds, 0.03);
}

// A large picture in the tag is no audio: the bit rate stays the stream's.
TEST_F(MediaProbe, BitRateCountsAudioDataOnly) {
  const std::vector<uint8_t> plain = fixture::ReadBytes(Path(SourceKind::Mp3));
  // ID3v2.4 with 256 KiB of padding (size in four 7-bit groups).
  std::vector<uint8_t> bytes{'I', 'D', '3', 4, 0, 0, 0, 0x10, 0, 0};
  // The size byte 0x10 stands in the third 7-bit group from the right: 16 * 16384 = 262,144, the
  // same as 1 << 18. The 10 header bytes are not part of that size, so they are added here.
  bytes.resize(10 + (1u << 18), 0);
  bytes.insert(bytes.end(), plain.begin(), plain.end());
  ASSERT_TRUE(fixture::WriteBytes(*dir_ / "cover.mp3", bytes));
  const auto tagged = AddFile(*dir_ / "cover.mp3");
  const auto untagged = AddFile(Path(SourceKind::Mp3));
  ASSERT_TRUE(tagged && untagged);
  // If the padding were counted, two seconds of audio would gain about 262,144 * 8 / 2 = 1,048,576
  // bits per second, so equality shows that it is left out.
  EXPECT_EQ(tagged->bitRate, untagged->bitRate);
  EXPECT_EQ(tagged->fileSize, bytes.size());
}

// The fields start with values a header reader could have left, FLAC format included, so the zeros
// afterwards show that a failed probe clears them. Even the correct file size of 14 is reset, in
// contrast to the FLAC case above, where a successful probe keeps it.
TEST_F(MediaProbe, UnreadableFileLeavesEveryAudioValueZero) {
  ASSERT_TRUE(fixture::WriteText(*dir_ / "notes.txt", "no audio here\n"));
  FileEntry entry;
  entry.path = *dir_ / "notes.txt";
  entry.sampleRate = 44100;
  entry.fileSize = 14;
  entry.format = ToInt(AudioFormat::Flac);
  EXPECT_FALSE(ProbeWithMediaLayer(entry));
  EXPECT_EQ(entry.duration, 0.0);
  EXPECT_EQ(entry.bitRate, 0u);
  EXPECT_EQ(entry.format, 0);
  EXPECT_EQ(entry.sampleRate, 0u);
  EXPECT_EQ(entry.fileSize, 0u);
  EXPECT_EQ(entry.bitRateMode, kBitRateModeNone);
}

// Several subtypes have no format code and give None, Float and Vorbis among them, just like a
// missing subtype. Both WMA versions share one code.
TEST(FormatOfSubtype, MapsEveryCodec) {
  using media::Subtype;
  const struct {
    std::optional<Subtype> subtype;
    AudioFormat format;
  } cases[] = {
      {Subtype::Aac, AudioFormat::Aac},   {Subtype::Mp3, AudioFormat::Mp3},
      {Subtype::Flac, AudioFormat::Flac}, {Subtype::Alac, AudioFormat::Alac},
      {Subtype::Pcm, AudioFormat::Wav},   {Subtype::WmAudioV8, AudioFormat::Wma},
      {Subtype::WmAudioV9, AudioFormat::Wma}, {Subtype::Float, AudioFormat::None},
      {Subtype::Vorbis, AudioFormat::None},   {Subtype::Other, AudioFormat::None},
      {Subtype::None, AudioFormat::None},     {std::nullopt, AudioFormat::None},
      {Subtype::Opus, AudioFormat::Opus}, {Subtype::WavPack, AudioFormat::WavPack},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatOfSubtype(c.subtype), c.format);
}

// Sources FFmpeg decodes are listed under their own names: AIFF and WavPack
// by their format, the others by their codec's badge, never as WAV.
TEST_F(MediaProbe, OtherSourcesShowTheirOwnNames) {
  const struct {
    const char* file;
    const char* codec;
    AudioFormat format;
    const char* badge;  // the codec badge when the format has no code
  } cases[] = {
      {"tone.aiff", "pcm_s16be", AudioFormat::Aiff, ""}, {"tone.wv", "wavpack", AudioFormat::WavPack, ""},
      {"tone.tta", "tta", AudioFormat::None, "TTA"},      {"tone.ac3", "ac3", AudioFormat::None, "AC3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = *dir_ / c.file;
    // The shell prints "ok" only if ffmpeg exits with success, so the comparison below stops the
    // test when ffmpeg or the encoder is not available.
    const std::string made = fixture::ShellOutput("ffmpeg -v error -y -f lavfi -i sine=d=0.5:r=48000 -c:a " +
                                                  std::string(c.codec) + " '" + path.string() + "' && echo ok");
    ASSERT_EQ(made, "ok\n");
    const auto entry = AddFile(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->format, ToInt(c.format));
    // The badge is expected to be empty when the format has a code, so a file is named by one or
    // the other, not both.
    EXPECT_EQ(entry->codecName, c.badge);
    EXPECT_NEAR(entry->duration, 0.5, 0.05);
  }
}

TEST_F(MediaProbe, CutAndDamagedFilesAreProbedSafely) {
  for (SourceKind kind : {SourceKind::Wav96k24, SourceKind::Flac, SourceKind::Mp3,
                          SourceKind::Aac, SourceKind::Alac}) {
    const std::vector<uint8_t> real = fixture::ReadBytes(Path(kind));
    SCOPED_TRACE(fixture::SourceExtension(kind));
    const fs::path cut = *dir_ / ("cut." + fixture::SourceExtension(kind));
    // The cuts go from a single byte, through the headers, to a file that lacks only its last
    // byte. AddFile may refuse any of them; an entry it does return may not be longer than the
    // source, give or take 0.05 seconds.
    for (size_t n : {size_t{1}, size_t{16}, size_t{100}, size_t{1000}, real.size() / 2,
                     real.size() - 1}) {
      ASSERT_TRUE(fixture::WriteBytes(cut, std::vector<uint8_t>(real.begin(), real.begin() + n)));
      const auto entry = AddFile(cut);
      if (entry) {
        EXPECT_TRUE(std::isfinite(entry->duration) && entry->duration >= 0.0) << n;
        EXPECT_LE(entry->duration, kSeconds + 0.05) << n;
      }
    }
    // Windows of 64 bytes are overwritten at about seven evenly spaced places, the first on the
    // file's signature. The pattern depends only on the position, so a failure can be repeated,
    // and std::min keeps the last window inside the file.
    for (size_t at = 0; at < real.size(); at += real.size() / 7) {
      std::vector<uint8_t> bytes = real;
      for (size_t i = at; i < std::min(real.size(), at + 64); ++i) bytes[i] = static_cast<uint8_t>(i * 37);
      ASSERT_TRUE(fixture::WriteBytes(cut, bytes));
      const auto entry = AddFile(cut);
      if (entry) {
        // No upper limit is checked here, because a damaged header may state a length far beyond
        // the real one.
        EXPECT_TRUE(std::isfinite(entry->duration)) << at;
      }
    }
  }
}

}  // namespace

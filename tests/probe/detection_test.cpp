// Adding files: which paths are listed, with which format and route, their
// base names, and the values derived from size, duration and PCM properties.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/midi_writer.h"
#include "support/probe_sources.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::SourceKind;

// A CD track file: RIFF header, "CDDA", format chunk with the track's start
// and length as frame, second, minute.
std::vector<uint8_t> CdTrackFile(uint8_t startMin, uint8_t startSec, uint8_t startFrame,
                                 uint8_t lenMin, uint8_t lenSec, uint8_t lenFrame) {
  std::vector<uint8_t> bytes{'R', 'I', 'F', 'F', 36, 0, 0, 0, 'C', 'D', 'D', 'A',
                             'f', 'm', 't', ' ', 24, 0, 0, 0, 1, 0, 1, 0};
  bytes.resize(36, 0);
  bytes.insert(bytes.end(), {startFrame, startSec, startMin, 0, lenFrame, lenSec, lenMin, 0});
  return bytes;
}

struct DetectionCase {
  std::string path;  // relative to the test folder
  std::optional<AudioFormat> format;  // nullopt: not listed
  SourceDecoder decoder = SourceDecoder::None;
  std::optional<uint16_t> bitRateMode;  // nullopt: whatever the probe says
  std::string name;
};

class Detection : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixture::TempDir;
    const auto make = [](SourceKind kind, const std::string& name) {
      fs::create_directories((*dir_ / name).parent_path());
      std::string error;
      ASSERT_TRUE(fixture::MakeSource(kind, *dir_ / name, 1.0, &error)) << name << ": " << error;
    };
    make(SourceKind::Ogg, "song.ogg");
    make(SourceKind::Ogg, "song.OGG");
    make(SourceKind::Ogg, "a.oga");
    make(SourceKind::Mp3, "Album.flac/01.mp3");
    make(SourceKind::Mp3, "x.ogg");
    make(SourceKind::Opus, "voice.ogg");
    make(SourceKind::Opus, "talk.opus");
    make(SourceKind::Wav, "a.b/song");
    make(SourceKind::Flac, "tone.flac");
    make(SourceKind::Flac, "TRACK.FLAC");
    // Names that only contain another kind's extension.
    make(SourceKind::Mp3, "the.middle.mp3");
    make(SourceKind::Mp3, "x.midnight/song.mp3");
    make(SourceKind::Wav, "tune.mid.wav");
    make(SourceKind::Mp3, "disc.cda.mp3");
    // Names that lie about the content.
    make(SourceKind::Wav, "wave.ogg");
    make(SourceKind::Ogg, "vorbis.mp3");
    make(SourceKind::Flac, "lossless.wav");
    fixture::smf::Song song;
    song.tracks.emplace_back();
    song.tracks.back().Note(0, 60, 100, 0, 960);
    ASSERT_TRUE(fixture::smf::Write(*dir_ / "SONG.MID", song));
    ASSERT_TRUE(fixture::smf::Write(*dir_ / "tune.mp3", song));
    ASSERT_TRUE(fixture::WriteText(*dir_ / "track.midi", "not a MIDI file at all\n"));
    // A FLAC file behind an ID3v2 tag of 300 bytes (a size of 4 × 7 bits).
    make(SourceKind::Flac, "plain.flac");
    std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 2, 44};
    tagged.resize(10 + 300, 0);
    const std::vector<uint8_t> flac = fixture::ReadBytes(*dir_ / "plain.flac");
    tagged.insert(tagged.end(), flac.begin(), flac.end());
    ASSERT_TRUE(fixture::WriteBytes(*dir_ / "tagged.flac", tagged));
    ASSERT_TRUE(fixture::WriteBytes(*dir_ / "empty.wav", {}));
    ASSERT_TRUE(fixture::WriteText(*dir_ / "notes.txt", "shopping list\n"));
    ASSERT_TRUE(fixture::WriteBytes(*dir_ / "cover.png",
                                    {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}));
    ASSERT_TRUE(fixture::WriteBytes(*dir_ / "Track01.cda", CdTrackFile(0, 2, 0, 3, 20, 10)));
    ASSERT_TRUE(fixture::WriteText(*dir_ / "broken.cda", "this is no track file, and no audio either"));
    fs::create_directories(*dir_ / "folder.wav");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fixture::TempDir* dir_;
};
fixture::TempDir* Detection::dir_ = nullptr;

TEST_F(Detection, NameTestsRoutesAndListing) {
  using enum AudioFormat;
  const std::vector<DetectionCase> cases = {
      {"song.ogg", Ogg, SourceDecoder::Vorbis, kBitRateModeVariable, "song"},
      // The last extension decides, in any case.
      {"song.OGG", Ogg, SourceDecoder::Vorbis, kBitRateModeVariable, "song"},
      {"a.oga", Ogg, SourceDecoder::Vorbis, kBitRateModeVariable, "a"},
      {"TRACK.FLAC", Flac, SourceDecoder::MediaLayer, std::nullopt, "TRACK"},
      {"SONG.MID", Midi, SourceDecoder::Midi, kBitRateModeNone, "SONG"},
      {"the.middle.mp3", Mp3, SourceDecoder::MediaLayer, kBitRateModeConstant, "the.middle"},
      {"x.midnight/song.mp3", Mp3, SourceDecoder::MediaLayer, kBitRateModeConstant, "song"},
      {"tune.mid.wav", Wav, SourceDecoder::MediaLayer, std::nullopt, "tune.mid"},
      {"disc.cda.mp3", Mp3, SourceDecoder::MediaLayer, kBitRateModeConstant, "disc.cda"},
      // A name that lies: the first bytes decide.
      {"wave.ogg", Wav, SourceDecoder::MediaLayer, std::nullopt, "wave"},
      {"vorbis.mp3", Ogg, SourceDecoder::Vorbis, kBitRateModeVariable, "vorbis"},
      {"lossless.wav", Flac, SourceDecoder::MediaLayer, std::nullopt, "lossless"},
      {"tune.mp3", Midi, SourceDecoder::Midi, kBitRateModeNone, "tune"},
      {"tagged.flac", Flac, SourceDecoder::MediaLayer, std::nullopt, "tagged"},
      // ".flac" in a folder name: the FLAC reader finds no signature, the probe
      // tells MP3.
      {"Album.flac/01.mp3", Mp3, SourceDecoder::MediaLayer, kBitRateModeConstant, "01"},
      {"x.ogg", Mp3, SourceDecoder::MediaLayer, kBitRateModeConstant, "x"},
      // Opus in Ogg under either name: the Vorbis reader refuses it, the probe tells Opus.
      {"voice.ogg", Opus, SourceDecoder::MediaLayer, std::nullopt, "voice"},
      {"talk.opus", Opus, SourceDecoder::MediaLayer, std::nullopt, "talk"},
      {"a.b/song", Wav, SourceDecoder::MediaLayer, std::nullopt, "song"},
      {"tone.flac", Flac, SourceDecoder::MediaLayer, std::nullopt, "tone"},
      // A MIDI name on a file that is none, nor anything else.
      {"track.midi", std::nullopt, SourceDecoder::None, std::nullopt, ""},
      {"Track01.cda", Cda, SourceDecoder::CdAudio, kBitRateModeConstant, "Track01"},
      {"empty.wav", std::nullopt, SourceDecoder::None, std::nullopt, ""},
      {"missing.wav", std::nullopt, SourceDecoder::None, std::nullopt, ""},
      {"folder.wav", std::nullopt, SourceDecoder::None, std::nullopt, ""},
      // Neither a reader of ours nor the media layer can read these.
      {"notes.txt", std::nullopt, SourceDecoder::None, std::nullopt, ""},
      {"cover.png", std::nullopt, SourceDecoder::None, std::nullopt, ""},
      {"broken.cda", std::nullopt, SourceDecoder::None, std::nullopt, ""},
  };
  for (const DetectionCase& c : cases) {
    SCOPED_TRACE(c.path);
    const auto entry = AddFile(*dir_ / c.path);
    ASSERT_EQ(entry != nullptr, c.format.has_value());
    if (!entry) continue;
    EXPECT_EQ(entry->Format(), *c.format);
    EXPECT_EQ(entry->decoder, c.decoder);
    if (c.bitRateMode) {
      EXPECT_EQ(entry->bitRateMode, *c.bitRateMode);
    }
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->path, *dir_ / c.path);
  }
}

TEST_F(Detection, ReadersFillWhatTheListShows) {
  const auto ogg = AddFile(*dir_ / "song.ogg");
  ASSERT_NE(ogg, nullptr);
  EXPECT_NEAR(ogg->duration, 1.0, 1e-9);
  EXPECT_EQ(ogg->sampleRate, 44100u);
  EXPECT_EQ(ogg->channels, 2u);
  EXPECT_EQ(ogg->bitsPerSample, 0u);
  EXPECT_EQ(ogg->fileSize, fs::file_size(*dir_ / "song.ogg"));
  EXPECT_EQ(ogg->bitRate, static_cast<uint32_t>(ogg->fileSize * 8 / ogg->duration));

  const auto midi = AddFile(*dir_ / "SONG.MID");
  ASSERT_NE(midi, nullptr);
  EXPECT_NEAR(midi->duration, 1.0, 0.01);
  EXPECT_EQ(midi->fileSize, fs::file_size(*dir_ / "SONG.MID"));

  // The lying name is read for what the file is; the tag does not hide the
  // FLAC header.
  for (const char* name : {"wave.ogg", "tagged.flac", "TRACK.FLAC"}) {
    SCOPED_TRACE(name);
    const auto entry = AddFile(*dir_ / name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->sampleRate, 44100u);
    EXPECT_EQ(entry->channels, 2u);
    EXPECT_EQ(entry->bitsPerSample, 16u);
    EXPECT_NEAR(entry->duration, 1.0, 0.001);
  }

  const auto cd = AddFile(*dir_ / "Track01.cda");
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->bitRate, 1411200u);
  EXPECT_EQ(cd->cdStartSector, 0);
  EXPECT_DOUBLE_EQ(cd->duration, (3 * 4500 + 20 * 75 + 10) / 75.0);
}

TEST_F(Detection, GeneralCheckAloneAcceptsAnyNonEmptyFile) {
  // Detection lets a text file through; it is the media layer that AddFile
  // then asks, and that refuses it.
  FileEntry entry;
  entry.path = *dir_ / "notes.txt";
  DetectionRoute route = DetectionRoute::Refused;
  EXPECT_TRUE(DetectSource(entry, &route));
  EXPECT_EQ(route, DetectionRoute::GeneralCheck);
  EXPECT_EQ(entry.decoder, SourceDecoder::MediaLayer);
  EXPECT_EQ(entry.fileSize, fs::file_size(*dir_ / "notes.txt"));

  FileEntry empty;
  empty.path = *dir_ / "empty.wav";
  EXPECT_FALSE(DetectSource(empty, &route));
  EXPECT_EQ(route, DetectionRoute::Refused);
}

TEST_F(Detection, LongPathsAreKeptWhole) {
  fs::path folder = dir_->path();
  for (int i = 0; i < 6; ++i) folder /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(folder);
  const fs::path path = folder / "long name.wav";
  ASSERT_GT(path.native().size(), 300u);
  ASSERT_TRUE(fixture::MakeSource(SourceKind::Wav, path, 0.5));
  const auto entry = AddFile(path);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->path, path);
  EXPECT_EQ(entry->name, "long name");
  EXPECT_EQ(entry->Format(), AudioFormat::Wav);
}

TEST(ExtractBaseName, TakesTheLastComponentUpToItsLastDot) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/music/song.flac", "song"},
      {"/music/a.b/song", "song"},          // a dot in a folder is no extension
      {"/music/.ogg", ""},                  // the only dot begins the name
      {"/music/archive.tar.gz", "archive.tar"},
      {"song.mp3", "song"},                 // no folder
      {"/music/01 - Intro", "01 - Intro"},  // no dot
      {"/music/trailing.", "trailing"},
      {"C:\\Music\\x.wav", "C:\\Music\\x"},  // only "/" separates
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractBaseName(c.path), c.name) << c.path;
}

struct DerivedCase {
  const char* name;
  uint64_t fileSize;
  double duration;
  uint32_t sampleRate;
  uint16_t channels;
  uint16_t bits;
  uint32_t bitRateBefore;
  uint32_t bitRate;
  double dataRate;
  double compression;
};

TEST(DerivedValues, BitRateDataRateAndCompression) {
  constexpr double kMiB = 1024.0 * 1024.0;
  const DerivedCase cases[] = {
      // Without a sample width, PCM is taken as 16-bit: 2 × 2 × 44100 × 60.
      {"no bits", 5'292'000, 60.0, 44100, 2, 0, 0, 705'600, 5'292'000 / 60.0 * 60 / kMiB, 50.0},
      {"bit rate from a reader stays", 5'292'000, 60.0, 44100, 2, 16, 128'000, 128'000,
       5'292'000 / 60.0 * 60 / kMiB, 50.0},
      {"24-bit surround", 500'000, 1.0, 48000, 6, 24, 0, 4'000'000, 500'000 * 60 / kMiB,
       (1 - 500'000 / 864'000.0) * 100},
      {"PCM larger than its audio shows no compression", 176'444, 1.0, 44100, 2, 16, 0,
       1'411'552, 176'444 * 60 / kMiB, 0.0},
      {"no duration", 1000, 0.0, 44100, 2, 16, 0, 0, 0.0, 0.0},
      {"no PCM properties", 1000, 10.0, 0, 0, 0, 0, 800, 1000 / 10.0 * 60 / kMiB, 0.0},
      {"a tiny duration saturates the bit rate", 1'000'000'000, 1e-6, 8000, 1, 8, 0,
       std::numeric_limits<uint32_t>::max(), 1e9 / 1e-6 * 60 / kMiB, 0.0},
      {"lossy stereo", 1'000'000, 100.0, 44100, 2, 0, 0, 80'000, 1'000'000 / 100.0 * 60 / kMiB,
       (1 - 1'000'000 / 17'640'000.0) * 100},
  };
  for (const DerivedCase& c : cases) {
    SCOPED_TRACE(c.name);
    FileEntry entry;
    entry.fileSize = c.fileSize;
    entry.duration = c.duration;
    entry.sampleRate = c.sampleRate;
    entry.channels = c.channels;
    entry.bitsPerSample = c.bits;
    entry.bitRate = c.bitRateBefore;
    CompleteDerivedValues(entry);
    EXPECT_EQ(entry.bitRate, c.bitRate);
    EXPECT_DOUBLE_EQ(entry.dataRate, c.dataRate);
    EXPECT_NEAR(entry.compression, c.compression, 1e-9);
  }
}

}  // namespace

// Play time of standard MIDI files: tempo map, note matching, the limits, the
// sixteen-channel timing of files beyond the two-part model, and files that
// lie about their lengths.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "probe/midi_reader.h"
#include "support/midi_fixture.h"
#include "support/wav_fixture.h"

namespace {

using fixture::midi::File;
using fixture::midi::TrackBuilder;

// Microseconds as the reader reports them: single precision, then seconds.
double Seconds(int64_t micros) {
  return static_cast<float>(static_cast<double>(static_cast<float>(micros)) / 1e6);
}

double PlayTime(const fixture::TempDir& dir, const std::vector<uint8_t>& bytes) {
  const auto path = dir / "song.mid";
  EXPECT_TRUE(fixture::WriteBytes(path, bytes));
  FileEntry entry;
  entry.path = path;
  EXPECT_TRUE(ReadMidiInfo(entry));
  EXPECT_EQ(entry.fileSize, bytes.size());
  return entry.duration;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  fixture::midi::Append(a, b);
  return a;
}

struct TimingCase {
  std::string name;
  std::vector<uint8_t> bytes;
  double seconds;
};

TEST(MidiReader, PlayTimeFollowsTheTempoMap) {
  const std::vector<TimingCase> cases = {
      {"default tempo, last note ends at tick 9599",
       File(0, 480, {TrackBuilder().Note(0, 60, 0, 9599).Chunk()}), 10.0},
      {"tempo change in the first chunk applies to a later one",
       File(1, 480,
            {TrackBuilder().Tempo(960, 1'000'000).Chunk(),
             TrackBuilder().Note(0, 60, 0, 1439).Chunk()}),
       2.0},
      {"a tempo change at tick 0 replaces the default tempo",
       File(0, 480, {TrackBuilder().Tempo(0, 250'000).Note(0, 60, 0, 479).Chunk()}), 0.25},
      {"a note-off for a silent key changes nothing",
       File(0, 480, {TrackBuilder().Note(0, 60, 0, 479).NoteOff(4799, 0, 61).Chunk()}), 0.5},
      {"velocity 0 under running status ends the note",
       File(0, 480, {TrackBuilder().Raw(0, {0x90, 60, 100}).Raw(959, {60, 0}).Chunk()}), 1.0},
      {"sysex and controllers are skipped",
       File(0, 480,
            {TrackBuilder()
                 .Raw(0, {0xF0, 0x03, 0x7E, 0x7F, 0xF7})
                 .Raw(0, {0xB0, 7, 100})
                 .Program(0, 1, 5)
                 .Note(1, 64, 0, 479)
                 .Chunk()}),
       0.5},
      {"the end of a note past the map gets the time of its last tick",
       File(0, 480, {TrackBuilder().Note(0, 60, 0, 1'200'000).Chunk()}),
       Seconds(1'000'001LL * 500'000 / 480)},
      {"a tempo change past the map does not move earlier times",
       File(0, 480,
            {TrackBuilder().NoteOn(0, 0, 60).Tempo(1'100'000, 250'000).NoteOff(1'200'000, 0, 60).Chunk()}),
       Seconds(1'000'001LL * 500'000 / 480)},
      {"29 minutes are timed",
       File(0, 480, {TrackBuilder().Tempo(0, 2'000'000).Note(0, 60, 0, 417'599).Chunk()}), 1740.0},
      {"31 minutes are refused",
       File(0, 480, {TrackBuilder().Tempo(0, 2'000'000).Note(0, 60, 0, 446'399).Chunk()}), 0.0},
      {"a track before the header is not timed",
       Concat(TrackBuilder().Note(0, 60, 0, 479).Chunk(), fixture::midi::HeaderChunk(0, 1, 480)),
       0.0},
      {"division 0 is refused",
       File(0, 0, {TrackBuilder().Note(0, 60, 0, 479).Chunk()}), 0.0},
      {"data after a note track that is no chunk is ignored",
       Concat(File(0, 480, {TrackBuilder().Note(0, 60, 0, 479).Chunk()}),
              {'R', 'I', 'F', 'F', 0, 0, 0, 4, 1, 2, 3, 4}),
       0.5},
      {"foreign data before any note track refuses the file",
       Concat(fixture::midi::HeaderChunk(0, 1, 480), {'R', 'I', 'F', 'F', 0, 0, 0, 0}), 0.0},
  };
  fixture::TempDir dir;
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(PlayTime(dir, c.bytes), c.seconds);
  }
}

TEST(MidiReader, TickCountsItself) {
  MidiReaderState state;
  state.division = 480;
  state.tempoMap.SetDivision(480);
  // 500000 / 480, truncated.
  EXPECT_FLOAT_EQ(TickToSeconds(state, 0), 1041e-6f);
  state.tempoMap.Change(960, 1'000'000);
  EXPECT_FLOAT_EQ(TickToSeconds(state, 959), 1.0f);
  EXPECT_FLOAT_EQ(TickToSeconds(state, 960), static_cast<float>((1'000'000 + 1'000'000 / 480) / 1e6));
}

// A General MIDI song: piano on channel 0, bass on 1, drums on 9 lasting
// longest, with the tempo halved halfway through.
std::vector<uint8_t> SongWithDrums() {
  TrackBuilder tempo;
  tempo.Tempo(0, 500'000).Tempo(1920, 1'000'000);
  TrackBuilder piano;
  piano.Program(0, 0, 0).Note(0, 60, 0, 480).Note(0, 64, 480, 960);
  TrackBuilder bass;
  bass.Note(1, 36, 0, 1900);
  TrackBuilder drums;
  for (uint32_t beat = 0; beat < 8; ++beat) drums.Note(9, 36 + beat % 2 * 2, beat * 480, beat * 480 + 240);
  drums.Note(9, 49, 3600, 3840);  // crash cymbal ends the song
  return File(1, 480, {tempo.Chunk(), piano.Chunk(), bass.Chunk(), drums.Chunk()});
}

TEST(MidiReader, FilesBeyondTwoPartsGetTheirRealPlayTime) {
  fixture::TempDir dir;
  // 1920 ticks at 500000 us, then ticks 1920..3840 at 1000000 us.
  const int64_t drumsEnd = 1920LL * 500'000 / 480 + (3840 - 1920 + 1) * 1'000'000LL / 480;
  EXPECT_DOUBLE_EQ(PlayTime(dir, SongWithDrums()), Seconds(drumsEnd));

  // Channel 2 after channel 0 is timed the same way: its note ends at 1919.
  const auto channelTwoLate = File(1, 480,
                                   {TrackBuilder().Note(0, 60, 0, 479).Chunk(),
                                    TrackBuilder().Note(2, 67, 480, 1919).Chunk()});
  EXPECT_DOUBLE_EQ(PlayTime(dir, channelTwoLate), 2.0);

  // Sixteen channels still keep the 30-minute limit.
  const auto longDrums =
      File(0, 480, {TrackBuilder().Tempo(0, 2'000'000).Note(9, 36, 0, 446'399).Chunk()});
  EXPECT_EQ(PlayTime(dir, longDrums), 0.0);
}

TEST(MidiReader, ChannelsZeroToTwoKeepTheTwoPartModel) {
  // Channel 2 and the first note track's channel 0 share part 0: the note-off
  // on channel 0 ends the key started on channel 2, and the later note-off on
  // channel 2 finds it silent. Timed per channel, it would last 2 s instead.
  const auto bytes = File(0, 480,
                          {TrackBuilder()
                               .NoteOn(0, 2, 60)
                               .NoteOff(479, 0, 60)
                               .NoteOff(1919, 2, 60)
                               .Chunk()});
  fixture::TempDir dir;
  EXPECT_DOUBLE_EQ(PlayTime(dir, bytes), 0.5);
}

TEST(MidiReader, AddFileListsMidiWithDerivedValues) {
  fixture::TempDir dir;
  const auto bytes = File(0, 480, {TrackBuilder().Note(0, 60, 0, 9599).Chunk()});
  ASSERT_TRUE(fixture::WriteBytes(dir / "tune.mid", bytes));
  const auto entry = AddFile(dir / "tune.mid");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->format, ToInt(AudioFormat::Midi));
  EXPECT_EQ(entry->decoder, SourceDecoder::Midi);
  EXPECT_EQ(entry->bitRateMode, kBitRateModeNone);
  EXPECT_DOUBLE_EQ(entry->duration, 10.0);
  EXPECT_EQ(entry->fileSize, bytes.size());
  EXPECT_EQ(entry->bitRate, static_cast<uint32_t>(bytes.size() * 8 / 10.0));
  EXPECT_EQ(entry->sampleRate, 0u);
  EXPECT_EQ(entry->compression, 0.0);
}

// Every prefix and many corruptions of a real song: the reader must stay in
// the data (AddressSanitizer checks it) and never report more than the song.
TEST(MidiReader, TruncatedAndCorruptedFilesStayInsideTheData) {
  fixture::TempDir dir;
  const std::vector<uint8_t> song = SongWithDrums();
  const double full = PlayTime(dir, song);
  ASSERT_GT(full, 0.0);
  for (size_t length = 0; length < song.size(); ++length) {
    const double t = PlayTime(dir, std::vector<uint8_t>(song.begin(), song.begin() + length));
    EXPECT_GE(t, 0.0) << length;
    EXPECT_LE(t, full) << length;
  }
  for (size_t at = 0; at < song.size(); ++at) {
    for (uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
      std::vector<uint8_t> bytes = song;
      bytes[at] = value;
      const double t = PlayTime(dir, bytes);
      EXPECT_TRUE(std::isfinite(t) && t >= 0.0 && t <= kMaxMidiSeconds) << at;
    }
  }
}

TEST(MidiReader, ClaimedLengthsBeyondTheDataEndTheWalk) {
  fixture::TempDir dir;
  std::vector<uint8_t> notes = File(0, 480, {TrackBuilder().Note(0, 60, 0, 479).Chunk()});
  const struct {
    const char* name;
    std::vector<uint8_t> tail;
  } cases[] = {
      {"track chunk claiming 4 GiB", {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 61, 90}},
      {"meta event claiming 2 MB", {'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0xFF, 0x01, 0xFF, 0xFF, 0x7F}},
      {"sysex claiming 2 MB", {'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0xF0, 0xFF, 0xFF, 0x7F, 1}},
      {"note cut after its key", {'M', 'T', 'r', 'k', 0, 0, 0, 3, 0x00, 0x90, 61}},
      {"tempo event with one data byte", {'M', 'T', 'r', 'k', 0, 0, 0, 5, 0x00, 0xFF, 0x51, 0x01, 0x07}},
      {"header chunk cut short", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}},
      {"chunk header cut short", {'M', 'T', 'r'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The complete note track before the broken chunk still counts.
    EXPECT_DOUBLE_EQ(PlayTime(dir, Concat(notes, c.tail)), 0.5);
  }
}

}  // namespace

// Merging the tracks of a standard MIDI file into one: the same events at
// the same ticks, so the same play time.

#include "codecs/midi_track_merge.h"

#include <gtest/gtest.h>

#include "probe/midi_reader.h"
#include "support/midi_writer.h"
#include "support/wav_fixture.h"

namespace {

double PlayTime(const std::filesystem::path& path) {
  MidiReaderState state;
  return LoadMidiFile(state, path) ? state.total : -1.0;
}

TEST(MidiTrackMerge, OneTrackWithTheSameTiming) {
  fixture::TempDir dir;
  fixture::smf::Song song;
  song.tracks.resize(130);
  // Tempo changes on the first track govern the notes of the last ones.
  song.tracks[0].Tempo(0, 500000);
  song.tracks[0].Tempo(960, 250000);
  for (size_t t = 1; t < song.tracks.size(); ++t) {
    song.tracks[t].Note(static_cast<uint8_t>(t % 16), static_cast<uint8_t>(40 + t % 40), 90,
                        static_cast<uint32_t>(t * 37), 480);
  }
  song.tracks[5].endTick = 20000;  // the longest track's end stays the file's end
  const std::vector<uint8_t> bytes = fixture::smf::Build(song);
  ASSERT_TRUE(fixture::WriteBytes(dir / "many.mid", bytes));

  const std::optional<std::vector<uint8_t>> merged = MergeMidiTracks(bytes);
  ASSERT_TRUE(merged);
  EXPECT_EQ(CountMidiTracks(*merged), std::optional<size_t>(1));
  ASSERT_TRUE(fixture::WriteBytes(dir / "merged.mid", *merged));
  EXPECT_GT(PlayTime(dir / "many.mid"), 0.0);
  EXPECT_DOUBLE_EQ(PlayTime(dir / "merged.mid"), PlayTime(dir / "many.mid"));
}

TEST(MidiTrackMerge, DamagedTracksAreRefused) {
  const std::vector<uint8_t> header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 1, 0xE0};
  const struct {
    const char* name;
    std::vector<uint8_t> track;
  } cases[] = {
      {"data byte before any status", {0x00, 0x40, 0x40}},
      {"variable length of five bytes", {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x40, 0x40}},
      {"meta longer than the track", {0x00, 0xFF, 0x01, 0x20, 'x'}},
  };
  for (const auto& c : cases) {
    // Byte by byte: GCC 12 misreads range inserts here as overflows.
    std::vector<uint8_t> file;
    for (uint8_t b : header) file.push_back(b);
    for (uint8_t b : {uint8_t{'M'}, uint8_t{'T'}, uint8_t{'r'}, uint8_t{'k'}, uint8_t{0}, uint8_t{0}, uint8_t{0},
                      static_cast<uint8_t>(c.track.size())}) {
      file.push_back(b);
    }
    for (uint8_t b : c.track) file.push_back(b);
    EXPECT_FALSE(MergeMidiTracks(file)) << c.name;
  }
  EXPECT_FALSE(MergeMidiTracks({'R', 'I', 'F', 'F'}));
}

}  // namespace

#pragma once
// Standard MIDI files built by the tests and the benchmark: notes, program
// changes and tempo on any number of tracks, written as format 1 (or 0 for a
// single track).

#include <cstdint>
#include <filesystem>
#include <vector>

namespace fixture::smf {

struct Event {
  uint32_t tick = 0;           // absolute
  std::vector<uint8_t> bytes;  // a channel message, or FF type length data
};

struct Track {
  std::vector<Event> events;
  // End of track at this tick, or at the last event when that is later.
  uint32_t endTick = 0;

  void Note(uint8_t channel, uint8_t key, uint8_t velocity, uint32_t start, uint32_t length);
  void Program(uint32_t tick, uint8_t channel, uint8_t program);
  void Tempo(uint32_t tick, uint32_t microsPerQuarter);
};

struct Song {
  uint16_t division = 480;  // ticks per quarter note
  std::vector<Track> tracks;
};

// The file's bytes; events sorted by tick, in the order added within a tick.
std::vector<uint8_t> Build(const Song& song);

bool Write(const std::filesystem::path& path, const Song& song);

// Length in seconds of `ticks` at a constant tempo.
double Seconds(uint32_t ticks, uint16_t division, uint32_t microsPerQuarter);

}  // namespace fixture::smf

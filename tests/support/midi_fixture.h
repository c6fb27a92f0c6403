#pragma once
// Standard MIDI files assembled byte by byte, for tests that need exact
// control of what the file holds: running status, velocity-0 note-offs,
// tempo events in any track, chunks that lie about their length.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fixture::midi {

// A variable-length quantity as standard MIDI files write it.
std::vector<uint8_t> VarLength(uint32_t value);

// The events of one track chunk, given at absolute ticks in rising order.
class TrackBuilder {
 public:
  TrackBuilder& NoteOn(uint32_t tick, uint8_t channel, uint8_t key, uint8_t velocity = 100);
  TrackBuilder& NoteOff(uint32_t tick, uint8_t channel, uint8_t key);
  // NoteOn at `start`, NoteOff at `end`.
  TrackBuilder& Note(uint8_t channel, uint8_t key, uint32_t start, uint32_t end);
  TrackBuilder& Tempo(uint32_t tick, uint32_t microsPerQuarter);
  TrackBuilder& Program(uint32_t tick, uint8_t channel, uint8_t program);
  // Any bytes after the delta time (a running-status event, a sysex ...).
  TrackBuilder& Raw(uint32_t tick, std::initializer_list<uint8_t> bytes);

  // "MTrk", the length and the events, with an end-of-track event appended.
  std::vector<uint8_t> Chunk() const;

 private:
  void Delta(uint32_t tick);

  uint32_t lastTick_ = 0;
  std::vector<uint8_t> events_;
};

// "MThd" with format, track count and division (ticks per quarter note).
std::vector<uint8_t> HeaderChunk(uint16_t format, uint16_t tracks, uint16_t division);

// A header chunk followed by the given track chunks.
std::vector<uint8_t> File(uint16_t format, uint16_t division,
                          std::initializer_list<std::vector<uint8_t>> trackChunks);

// Appends `more` to `bytes`.
void Append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more);

}  // namespace fixture::midi

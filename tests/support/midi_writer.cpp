/*
 * Turns a Song into the bytes of a standard MIDI file. The Track methods only append events at
 * absolute ticks, and Build writes the header and has TrackChunk sort, delta-encode and frame each
 * track. Fixed-width numbers go out big-endian through the Put helpers, while delta times take the
 * variable-length form.
 */
#include "support/midi_writer.h"

#include <algorithm>

#include "support/wav_fixture.h"

namespace fixture::smf {

namespace {

using Bytes = std::vector<uint8_t>;

void PutBig16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void PutBig32(Bytes& out, uint32_t v) {
  PutBig16(out, v >> 16);
  PutBig16(out, v & 0xFFFF);
}
// Byte by byte: GCC 12 misreads a range insert into an empty vector as an overflow.
void PutTag(Bytes& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// Variable-length quantity: 7 bits per byte, most significant first.
void PutVarLen(Bytes& out, uint32_t v) {
  // Five groups of 7 bits are enough for 32. They are collected lowest first and written
  // backwards, with 0x80 on all but the last byte: 480 splits into 0x60 and 0x03 and is written
  // 0x83 0x60.
  uint8_t groups[5];
  int n = 0;
  // Runs at least once, so a delta of 0 still gives one byte.
  do {
    groups[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n-- > 0) out.push_back(static_cast<uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

Bytes TrackChunk(const Track& track) {
  // A copy, so sorting leaves the caller's Song as it was.
  std::vector<Event> events = track.events;
  // Events of one tick keep the order they were added in: a repeated note's
  // off comes before the next on, a zero-length note's on before its off.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.tick < b.tick; });
  Bytes body;
  uint32_t now = 0;
  for (const Event& e : events) {
    // The sort keeps this unsigned difference from wrapping.
    PutVarLen(body, e.tick - now);
    now = e.tick;
    body.insert(body.end(), e.bytes.begin(), e.bytes.end());
  }
  // With endTick 0 and a last event at 960, the maximum is 960 and the delta 0.
  PutVarLen(body, std::max(track.endTick, now) - now);
  body.insert(body.end(), {0xFF, 0x2F, 0x00});

  Bytes chunk;
  PutTag(chunk, "MTrk");
  PutBig32(chunk, static_cast<uint32_t>(body.size()));
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

}  // namespace

void Track::Note(uint8_t channel, uint8_t key, uint8_t velocity, uint32_t start, uint32_t length) {
  // `channel` must be 0 to 15, as it is ORed into the status byte unmasked.
  events.push_back({start, {static_cast<uint8_t>(0x90 | channel), key, velocity}});
  events.push_back({start + length, {static_cast<uint8_t>(0x80 | channel), key, 0}});
}

void Track::Program(uint32_t tick, uint8_t channel, uint8_t program) {
  events.push_back({tick, {static_cast<uint8_t>(0xC0 | channel), program}});
}

void Track::Tempo(uint32_t tick, uint32_t microsPerQuarter) {
  // The tempo takes three bytes, high first: 500000 becomes 07 A1 20.
  events.push_back({tick,
                    {0xFF, 0x51, 0x03, static_cast<uint8_t>(microsPerQuarter >> 16),
                     static_cast<uint8_t>(microsPerQuarter >> 8), static_cast<uint8_t>(microsPerQuarter)}});
}

std::vector<uint8_t> Build(const Song& song) {
  Bytes file;
  PutTag(file, "MThd");
  PutBig32(file, 6);
  PutBig16(file, song.tracks.size() == 1 ? 0 : 1);
  PutBig16(file, static_cast<uint32_t>(song.tracks.size()));
  PutBig16(file, song.division);
  for (const Track& track : song.tracks) {
    const Bytes chunk = TrackChunk(track);
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  return file;
}

bool Write(const std::filesystem::path& path, const Song& song) { return WriteBytes(path, Build(song)); }

double Seconds(uint32_t ticks, uint16_t division, uint32_t microsPerQuarter) {
  // 960 ticks at division 480 and 500000 microseconds give 1.0.
  return static_cast<double>(ticks) / division * microsPerQuarter / 1e6;
}

}  // namespace fixture::smf

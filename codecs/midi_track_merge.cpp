/*
 * Folds the tracks of a standard MIDI file into a single one. MergeMidiTracks walks the chunks and
 * hands each MTrk body to ReadTrack, which turns delta times into absolute ticks and appends
 * self-contained events to one shared list. After sorting that list by tick, track and file order,
 * it writes the events back with fresh deltas between neighbours. CountMidiTracks makes the same
 * chunk walk without looking inside the tracks.
 */
#include "codecs/midi_track_merge.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kChunkHead = 8;
constexpr size_t kHeaderBody = 6;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kSysExContinued = 0xF7;
constexpr uint8_t kEndOfTrack = 0x2F;
// A variable-length quantity has at most four bytes (28 bits).
constexpr int kMaxVarLengthBytes = 4;

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

struct Event {
  uint64_t tick = 0;
  size_t track = 0;
  size_t order = 0;
  std::vector<uint8_t> bytes;  // status and data, running status written out
};

// Reads forward through a borrowed buffer, which must outlive it. pos_ never passes size_, so the
// subtraction in Take cannot wrap.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return pos_ >= size_; }
  bool Byte(uint8_t& b) {
    if (pos_ >= size_) return false;
    b = data_[pos_++];
    return true;
  }
  // Seven bits per byte, high group first, with the top bit set on all but the last: 0x81 0x48
  // gives 1 * 128 + 72 = 200. A fourth byte that still has its top bit set is refused.
  bool VarLength(uint32_t& value) {
    value = 0;
    for (int i = 0; i < kMaxVarLengthBytes; ++i) {
      uint8_t b = 0;
      if (!Byte(b)) return false;
      value = value << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  bool Take(size_t count, std::vector<uint8_t>& out) {
    if (count > size_ - pos_) return false;
    out.insert(out.end(), data_ + pos_, data_ + pos_ + count);
    pos_ += count;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Groups are collected low first and written high first: 200 splits into 0x48 and 1 and goes out
// as 0x81 0x48. Zero still yields one byte.
void PutVarLength(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[kMaxVarLengthBytes + 1];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && n < kMaxVarLengthBytes + 1);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Data bytes that follow a channel status.
int DataBytes(uint8_t status) {
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Appends one track's events; the end tick of the track goes to `end`.
bool ReadTrack(const uint8_t* data, size_t size, size_t track, std::vector<Event>& events, uint64_t& end) {
  Cursor cursor(data, size);
  uint64_t tick = 0;
  uint8_t running = 0;
  size_t order = 0;
  while (!cursor.AtEnd()) {
    uint32_t delta = 0;
    uint8_t first = 0;
    if (!cursor.VarLength(delta) || !cursor.Byte(first)) return false;
    // Ticks are summed in 64 bits, since many 28-bit deltas can add up past 32 bits.
    tick += delta;
    Event event{tick, track, order++, {}};
    if (first == kMeta) {
      uint8_t type = 0;
      uint32_t length = 0;
      if (!cursor.Byte(type) || !cursor.VarLength(length)) return false;
      std::vector<uint8_t> body;
      if (!cursor.Take(length, body)) return false;
      // Meta and SysEx events cancel running status, so a data byte straight after one is refused.
      running = 0;
      // The delta before end-of-track is already in tick, so silence at the end of a track still
      // counts towards its length.
      if (type == kEndOfTrack) break;
      event.bytes = {kMeta, type};
      PutVarLength(event.bytes, length);
      event.bytes.insert(event.bytes.end(), body.begin(), body.end());
    } else if (first == kSysEx || first == kSysExContinued) {
      uint32_t length = 0;
      if (!cursor.VarLength(length)) return false;
      event.bytes = {first};
      PutVarLength(event.bytes, length);
      if (!cursor.Take(length, event.bytes)) return false;
      running = 0;
    } else {
      uint8_t status = first;
      std::vector<uint8_t> data;
      if (first < 0x80) {
        if (running == 0) return false;  // a data byte without a status before it
        status = running;
        data.push_back(first);
      } else if (first >= 0xF0) {
        return false;  // system messages have no place in a file
      }
      running = status;
      // The status is written out even when the file left it implied, because after merging the
      // preceding event may come from another track.
      event.bytes = {status};
      event.bytes.insert(event.bytes.end(), data.begin(), data.end());
      // Under running status one data byte is already taken: a note-on then needs 2 - 1 = 1 more,
      // a program change 1 - 1 = 0.
      if (!cursor.Take(static_cast<size_t>(DataBytes(status)) - data.size(), event.bytes)) return false;
    }
    events.push_back(std::move(event));
  }
  end = std::max(end, tick);
  return true;
}

}  // namespace

std::optional<size_t> CountMidiTracks(const std::vector<uint8_t>& file) {
  if (file.size() < kChunkHead + kHeaderBody || std::memcmp(file.data(), "MThd", 4) != 0) return std::nullopt;
  size_t tracks = 0;
  // The walk starts at the header chunk itself and steps over it by its stated length, like any
  // chunk of another type.
  for (size_t pos = 0; pos + kChunkHead <= file.size();) {
    const uint64_t length = Be32(file.data() + pos + 4);
    if (std::memcmp(file.data() + pos, "MTrk", 4) == 0) ++tracks;
    pos += kChunkHead + length;
  }
  return tracks;
}

std::optional<std::vector<uint8_t>> MergeMidiTracks(const std::vector<uint8_t>& file) {
  if (file.size() < kChunkHead + kHeaderBody || std::memcmp(file.data(), "MThd", 4) != 0) return std::nullopt;
  const uint32_t headerLength = Be32(file.data() + 4);
  if (headerLength < kHeaderBody) return std::nullopt;
  // The division is the last two of the six header bytes, after format and track count.
  const uint8_t* division = file.data() + kChunkHead + 4;

  std::vector<Event> events;
  uint64_t end = 0;
  size_t track = 0;
  for (size_t pos = 0; pos + kChunkHead <= file.size();) {
    const uint64_t length = Be32(file.data() + pos + 4);
    const uint64_t body = pos + kChunkHead;
    const size_t available = static_cast<size_t>(std::min<uint64_t>(length, file.size() - body));
    // A file cut inside a track keeps the events that are whole; one cut
    // inside an event is refused.
    if (std::memcmp(file.data() + pos, "MTrk", 4) == 0 &&
        !ReadTrack(file.data() + body, available, track++, events, end)) {
      return std::nullopt;
    }
    pos = static_cast<size_t>(body + length);
    if (body + length > file.size()) break;
  }
  // Ascending ticks keep the unsigned subtraction below from wrapping.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.track != b.track) return a.track < b.track;
    return a.order < b.order;
  });

  std::vector<uint8_t> body;
  uint64_t tick = 0;
  for (const Event& event : events) {
    const uint64_t delta = event.tick - tick;
    // Ticks between events of one track fit 28 bits; merged gaps are no longer.
    if (delta > 0x0FFFFFFF) return std::nullopt;
    PutVarLength(body, static_cast<uint32_t>(delta));
    body.insert(body.end(), event.bytes.begin(), event.bytes.end());
    tick = event.tick;
  }
  // end is at least the tick of each event, as ReadTrack raises it to the final tick of its track.
  const uint64_t lastDelta = end - tick;
  if (lastDelta > 0x0FFFFFFF) return std::nullopt;
  PutVarLength(body, static_cast<uint32_t>(lastDelta));
  body.insert(body.end(), {kMeta, kEndOfTrack, 0});
  if (body.size() > 0xFFFFFFFFu) return std::nullopt;

  // A six-byte header with format 0 and one track. The division is copied unchanged, so a tick
  // lasts as long as before.
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, division[0], division[1]};
  out.insert(out.end(), {'M', 'T', 'r', 'k'});
  PutBe32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

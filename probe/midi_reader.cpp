#include "probe/midi_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "probe/file_entry.h"
#include "probe/source_file.h"

// ---- Tempo map ----

TempoMap::TempoMap() : segments_{{0, kTempoMapEndTick, kDefaultTempo}}, before_{0} {}

int64_t TempoMap::Span(const TempoSegment& segment) const {
  if (division_ <= 0) return 0;
  return (segment.lastTick - segment.firstTick + 1) * static_cast<int64_t>(segment.tempo) /
         division_;
}

void TempoMap::SetDivision(int32_t division) {
  division_ = division;
  for (size_t i = 1; i < segments_.size(); ++i) before_[i] = before_[i - 1] + Span(segments_[i - 1]);
}

void TempoMap::Change(int64_t tick, uint32_t tempo) {
  // Only ticks up to the end of the map are ever measured; a change beyond it
  // would make a segment that ends before it begins.
  if (tick > kTempoMapEndTick) return;
  segments_[current_].lastTick = tick - 1;
  segments_.resize(current_ + 1);
  before_.resize(current_ + 1);
  segments_.push_back({tick, kTempoMapEndTick, tempo});
  before_.push_back(before_[current_] + Span(segments_[current_]));
  ++current_;
}

int64_t TempoMap::Microseconds(int64_t tick) const {
  if (division_ <= 0) return 0;
  const TempoSegment& last = segments_.back();
  if (tick > last.lastTick) return before_.back() + Span(last);
  // Segments follow each other without gaps, so the one holding the tick is
  // the last that starts at or before it. A change at tick 0 leaves the
  // default segment empty: it adds nothing.
  const auto after = std::upper_bound(
      segments_.begin(), segments_.end(), tick,
      [](int64_t t, const TempoSegment& segment) { return t < segment.firstTick; });
  if (after == segments_.begin()) return 0;
  const size_t index = static_cast<size_t>(after - segments_.begin()) - 1;
  const TempoSegment& segment = segments_[index];
  return before_[index] +
         (tick - segment.firstTick + 1) * static_cast<int64_t>(segment.tempo) / division_;
}

float TickToSeconds(const MidiReaderState& state, int64_t tick) {
  const auto micros = static_cast<float>(state.tempoMap.Microseconds(tick));
  return static_cast<float>(static_cast<double>(micros) / 1'000'000.0);
}

// ---- File walk ----

namespace {

constexpr uint8_t kStatusBit = 0x80;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kKeyPressure = 0xA0;
constexpr uint8_t kController = 0xB0;
constexpr uint8_t kProgram = 0xC0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kPitchBend = 0xE0;
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kSysExContinued = 0xF7;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kMetaCopyright = 0x02;
constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaTempo = 0x51;
constexpr int kChannels = 16;
constexpr int kKeys = 128;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kHeaderFieldBytes = 6;  // format, track count, division

// How notes are matched to their ends. The two-part model sorts channels 0
// to 2 into two parts and cannot time anything else; files it cannot time are
// walked again with every channel as its own part.
enum class PartModel { TwoParts, Channels };
enum class WalkResult { Success, Failure, NeedsAllChannels };
enum class TrackResult { Ended, Truncated, NeedsAllChannels };

class ByteCursor {
 public:
  ByteCursor(const std::vector<uint8_t>& data, uint64_t pos) : data_(data), pos_(pos) {}
  uint64_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  uint8_t Peek() const { return data_[pos_]; }
  bool Byte(uint8_t& out) {
    if (AtEnd()) return false;
    out = data_[pos_++];
    return true;
  }
  bool Skip(uint64_t count) {
    if (count > data_.size() - pos_) return false;
    pos_ += count;
    return true;
  }
  // One to three bytes: 7 bits from each of the first two, the third whole.
  bool VarLength(uint32_t& value) {
    uint8_t first = 0;
    uint8_t second = 0;
    uint8_t third = 0;
    if (!Byte(first)) return false;
    if (first < kStatusBit) {
      value = first;
      return true;
    }
    if (!Byte(second)) return false;
    value = (first & 0x7Fu) * 128u + second;
    if (second < kStatusBit) return true;
    if (!Byte(third)) return false;
    value = ((first & 0x7Fu) * 128u + (second & 0x7Fu)) * 128u + third;
    return true;
  }

 private:
  const std::vector<uint8_t>& data_;
  uint64_t pos_;
};

uint32_t LoadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

class TrackParser {
 public:
  TrackParser(MidiReaderState& state, PartModel model) : state_(state), model_(model) {}

  TrackResult Parse(ByteCursor& cursor, uint64_t bodyEnd) {
    while (cursor.Position() < bodyEnd) {
      uint32_t delta = 0;
      if (!cursor.VarLength(delta)) return TrackResult::Truncated;
      tick_ += delta;
      if (cursor.AtEnd()) return TrackResult::Truncated;
      uint8_t status = state_.runningStatus;
      if (cursor.Peek() >= kStatusBit) cursor.Byte(status);
      state_.runningStatus = status;
      const int channel = status & 0x0F;
      uint8_t key = 0;
      uint8_t velocity = 0;
      switch (status & 0xF0) {
        case kNoteOff:
          if (!cursor.Byte(key) || !cursor.Byte(velocity)) return TrackResult::Truncated;
          if (const std::optional<int> part = NoteOffPart(channel)) NoteEnd(*part, key);
          break;
        case kNoteOn: {
          const std::optional<int> part = NoteOnPart(channel);
          if (!part) return TrackResult::NeedsAllChannels;
          if (!cursor.Byte(key) || !cursor.Byte(velocity)) return TrackResult::Truncated;
          // Velocity 0 ends a sounding key; on a silent key it starts one.
          if (velocity == 0 && Sounding(*part, key)) {
            NoteEnd(*part, key);
          } else {
            NoteStart(*part, key);
          }
          break;
        }
        case kKeyPressure:
        case kController:
        case kPitchBend:
          if (!cursor.Skip(2)) return TrackResult::Truncated;
          break;
        case kProgram:
        case kChannelPressure:
          if (!cursor.Skip(1)) return TrackResult::Truncated;
          break;
        default:
          if (status == kSysEx || status == kSysExContinued) {
            uint32_t length = 0;
            if (!cursor.VarLength(length) || !cursor.Skip(length)) return TrackResult::Truncated;
          } else if (status == kMeta) {
            if (!Meta(cursor)) return TrackResult::Truncated;
          }
          // Other system bytes (and a running status of 0) carry nothing: the
          // next byte is read as a delta time.
          break;
      }
    }
    return TrackResult::Ended;
  }

  int32_t NotesRecorded() const { return chunkNotes_; }

 private:
  bool Meta(ByteCursor& cursor) {
    uint8_t type = 0;
    uint32_t length = 0;
    if (!cursor.Byte(type) || !cursor.VarLength(length)) return false;
    ByteCursor tempoBytes = cursor;  // where the event's data begins
    if (!cursor.Skip(length)) return false;
    if (type == kMetaTrackName && state_.trackChunks == 0 && state_.firstTrackName.empty())
      state_.firstTrackName = Text(tempoBytes, length);
    if (type == kMetaCopyright && state_.copyright.empty()) state_.copyright = Text(tempoBytes, length);
    // Set tempo: 24-bit microseconds per quarter note, taken only from a meta
    // event that holds the three bytes.
    if (type == kMetaTempo && length >= 3) {
      uint8_t b[3] = {};
      tempoBytes.Byte(b[0]);
      tempoBytes.Byte(b[1]);
      tempoBytes.Byte(b[2]);
      state_.tempoMap.Change(tick_, static_cast<uint32_t>(b[0]) << 16 |
                                        static_cast<uint32_t>(b[1]) << 8 | b[2]);
    }
    return true;
  }

  // The event's bytes (already known to lie inside the data), cut to a
  // sensible length.
  static std::string Text(ByteCursor bytes, uint32_t length) {
    std::string text;
    uint8_t c = 0;
    for (uint32_t i = 0; i < length && text.size() < kMaxMidiTextBytes && bytes.Byte(c); ++i)
      text.push_back(static_cast<char>(c));
    return text;
  }

  std::optional<int> NoteOnPart(int channel) {
    if (model_ == PartModel::Channels) return channel;
    switch (channel) {
      case 0:
        state_.channel0Used = true;
        return ChannelZeroPart();
      case 1:
        return 1;
      case 2:
        if (state_.channel0Used) return std::nullopt;
        return 0;
      default:
        return std::nullopt;
    }
  }

  std::optional<int> NoteOffPart(int channel) const {
    if (model_ == PartModel::Channels) return channel;
    switch (channel) {
      case 0: return ChannelZeroPart();
      case 1: return 1;
      case 2: return 0;
      default: return std::nullopt;  // no note can sound there
    }
  }

  // Channel 0 alternates between the parts with each note track (0, 1, 0, ...).
  int ChannelZeroPart() const { return state_.noteTracks % 2; }

  bool Sounding(int part, uint8_t key) const { return sounding_[part][key % kKeys]; }

  void NoteStart(int part, uint8_t key) {
    sounding_[part][key % kKeys] = true;
    if (state_.recordedNotes < kMaxRecordedNotes) {
      ++state_.recordedNotes;
      ++chunkNotes_;
    }
  }

  void NoteEnd(int part, uint8_t key) {
    if (!Sounding(part, key)) return;
    const double end = TickToSeconds(state_, tick_);
    if (end > state_.total) state_.total = end;
    sounding_[part][key % kKeys] = false;
  }

  MidiReaderState& state_;
  PartModel model_;
  int64_t tick_ = 0;
  int32_t chunkNotes_ = 0;
  std::array<std::array<bool, kKeys>, kChannels> sounding_{};
};

// Walks the chunks from the start of the data. Every read stays inside the
// data: a chunk or event that runs past the end ends the walk there, with the
// play time found so far when a note track was complete enough to count.
WalkResult WalkChunks(MidiReaderState& state, const std::vector<uint8_t>& data, PartModel model) {
  const auto endOfData = [&state] {
    return state.noteTracks > 0 ? WalkResult::Success : WalkResult::Failure;
  };
  uint64_t pos = 0;
  while (pos < data.size()) {
    if (data.size() - pos < kChunkHeaderBytes) return endOfData();
    const uint8_t* header = data.data() + pos;
    // Anything but an "MT.." chunk ends the file's MIDI data.
    if (header[0] != 'M' || header[1] != 'T') return endOfData();
    const uint64_t body = pos + kChunkHeaderBytes;
    const uint64_t bodyEnd = body + LoadBe32(header + 4);

    if (std::memcmp(header, "MThd", 4) == 0) {
      if (data.size() - body < kHeaderFieldBytes) return endOfData();
      // Ticks per quarter note (the SMPTE form is not told apart). A division
      // of 0 gives no time at all: such a file is not timed.
      const int32_t division = data[body + 4] << 8 | data[body + 5];
      if (division == 0) return WalkResult::Failure;
      state.division = division;
      state.tempoMap.SetDivision(division);
      pos = bodyEnd;
      continue;
    }

    // A track before any header cannot be timed: stop with what there is.
    if (state.division == -1) return WalkResult::Success;
    state.tempoMap.Rewind();
    ByteCursor cursor(data, body);
    TrackParser track(state, model);
    const TrackResult result = track.Parse(cursor, std::min<uint64_t>(bodyEnd, data.size()));
    ++state.trackChunks;
    if (result == TrackResult::NeedsAllChannels) return WalkResult::NeedsAllChannels;
    if (track.NotesRecorded() > 0) ++state.noteTracks;
    if (result == TrackResult::Truncated) return endOfData();
    // Normally the end of the body; an event may have run on past it.
    pos = cursor.Position();
  }
  return WalkResult::Success;
}

}  // namespace

bool LoadMidiFile(MidiReaderState& state, const std::filesystem::path& path) {
  const std::optional<std::vector<uint8_t>> data = ReadWholeFile(path, kMaxMidiFileBytes);
  if (!data) return false;
  state.fileLength = data->size();

  WalkResult result = WalkChunks(state, *data, PartModel::TwoParts);
  if (result == WalkResult::NeedsAllChannels) {
    // Drums on channel 9, or any other channel past 2: time the file again
    // with each of the sixteen channels matching its own note ends.
    const uint64_t length = state.fileLength;
    state = MidiReaderState{};
    state.fileLength = length;
    result = WalkChunks(state, *data, PartModel::Channels);
  }
  return result == WalkResult::Success && state.total <= kMaxMidiSeconds;
}

bool ReadMidiInfo(FileEntry& entry) {
  MidiReaderState state;
  if (LoadMidiFile(state, entry.path)) entry.duration = state.total;
  if (const std::optional<uint64_t> length = RegularFileLength(entry.path)) entry.fileSize = *length;
  return true;
}

#include "support/midi_fixture.h"

namespace fixture::midi {

namespace {

void PutBe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  PutBe16(out, v >> 16);
  PutBe16(out, v & 0xFFFF);
}

}  // namespace

std::vector<uint8_t> VarLength(uint32_t value) {
  std::vector<uint8_t> groups{static_cast<uint8_t>(value & 0x7F)};
  while ((value >>= 7) != 0) groups.insert(groups.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  return groups;
}

void Append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
}

void TrackBuilder::Delta(uint32_t tick) {
  Append(events_, VarLength(tick >= lastTick_ ? tick - lastTick_ : 0));
  if (tick > lastTick_) lastTick_ = tick;
}

TrackBuilder& TrackBuilder::NoteOn(uint32_t tick, uint8_t channel, uint8_t key, uint8_t velocity) {
  return Raw(tick, {static_cast<uint8_t>(0x90 | channel), key, velocity});
}

TrackBuilder& TrackBuilder::NoteOff(uint32_t tick, uint8_t channel, uint8_t key) {
  return Raw(tick, {static_cast<uint8_t>(0x80 | channel), key, 64});
}

TrackBuilder& TrackBuilder::Note(uint8_t channel, uint8_t key, uint32_t start, uint32_t end) {
  NoteOn(start, channel, key);
  return NoteOff(end, channel, key);
}

TrackBuilder& TrackBuilder::Tempo(uint32_t tick, uint32_t microsPerQuarter) {
  return Raw(tick, {0xFF, 0x51, 0x03, static_cast<uint8_t>(microsPerQuarter >> 16),
                    static_cast<uint8_t>(microsPerQuarter >> 8),
                    static_cast<uint8_t>(microsPerQuarter)});
}

TrackBuilder& TrackBuilder::Program(uint32_t tick, uint8_t channel, uint8_t program) {
  return Raw(tick, {static_cast<uint8_t>(0xC0 | channel), program});
}

TrackBuilder& TrackBuilder::Raw(uint32_t tick, std::initializer_list<uint8_t> bytes) {
  Delta(tick);
  events_.insert(events_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<uint8_t> TrackBuilder::Chunk() const {
  std::vector<uint8_t> body = events_;
  Append(body, {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> chunk{'M', 'T', 'r', 'k'};
  PutBe32(chunk, static_cast<uint32_t>(body.size()));
  Append(chunk, body);
  return chunk;
}

std::vector<uint8_t> HeaderChunk(uint16_t format, uint16_t tracks, uint16_t division) {
  std::vector<uint8_t> chunk{'M', 'T', 'h', 'd'};
  PutBe32(chunk, 6);
  PutBe16(chunk, format);
  PutBe16(chunk, tracks);
  PutBe16(chunk, division);
  return chunk;
}

std::vector<uint8_t> File(uint16_t format, uint16_t division,
                          std::initializer_list<std::vector<uint8_t>> trackChunks) {
  std::vector<uint8_t> bytes =
      HeaderChunk(format, static_cast<uint16_t>(trackChunks.size()), division);
  for (const std::vector<uint8_t>& chunk : trackChunks) Append(bytes, chunk);
  return bytes;
}

}  // namespace fixture::midi

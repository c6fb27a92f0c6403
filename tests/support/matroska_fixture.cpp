#include "support/matroska_fixture.h"

#include <bit>
#include <string>

#include "support/wav_fixture.h"

namespace fixture::mkv {

namespace {

using Bytes = std::vector<uint8_t>;

// An element: its ID (as written), an 8-byte size, the payload.
Bytes Element(std::initializer_list<uint8_t> id, const Bytes& payload) {
  Bytes out(id);
  out.push_back(0x01);  // size in the 8-byte form
  for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(payload.size() >> shift));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes Unsigned(std::initializer_list<uint8_t> id, uint64_t value) {
  Bytes payload;
  for (int shift = 56; shift >= 0; shift -= 8) payload.push_back(static_cast<uint8_t>(value >> shift));
  return Element(id, payload);
}

Bytes Float(std::initializer_list<uint8_t> id, double value) {
  return Unsigned(id, std::bit_cast<uint64_t>(value));
}

Bytes Text(std::initializer_list<uint8_t> id, const std::string& text) {
  return Element(id, Bytes(text.begin(), text.end()));
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Track 1, relative time code, no flags, then 16-bit samples.
Bytes BlockBody(int16_t timecode, uint32_t frames) {
  Bytes body{0x81, static_cast<uint8_t>(static_cast<uint16_t>(timecode) >> 8),
             static_cast<uint8_t>(timecode), 0x00};
  for (uint32_t i = 0; i < frames; ++i) {
    const auto sample = static_cast<int16_t>((i % 32) * 1000 - 16000);
    body.push_back(static_cast<uint8_t>(sample));
    body.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
  }
  return body;
}

}  // namespace

Bytes Build(const PcmFile& file) {
  const Bytes header = Element({0x1A, 0x45, 0xDF, 0xA3},
                               Join({Unsigned({0x42, 0x86}, 1), Unsigned({0x42, 0xF7}, 1),
                                     Unsigned({0x42, 0xF2}, 4), Unsigned({0x42, 0xF3}, 8),
                                     Text({0x42, 0x82}, "matroska"), Unsigned({0x42, 0x87}, 4),
                                     Unsigned({0x42, 0x85}, 2)}));
  Bytes info = Unsigned({0x2A, 0xD7, 0xB1}, file.timecodeScale);
  if (file.declaredDuration) info = Join({info, Float({0x44, 0x89}, *file.declaredDuration)});
  const Bytes audio = Element({0xE1}, Join({Float({0xB5}, file.sampleRate), Unsigned({0x9F}, 1),
                                            Unsigned({0x62, 0x64}, 16)}));
  const Bytes track = Element({0xAE}, Join({Unsigned({0xD7}, 1), Unsigned({0x73, 0xC5}, 1),
                                            Unsigned({0x83}, 2), Text({0x86}, "A_PCM/INT/LIT"),
                                            audio}));
  Bytes cluster = Unsigned({0xE7}, 0);
  int16_t timecode = 0;
  for (const std::optional<uint64_t>& duration : file.blocks) {
    const Bytes body = BlockBody(timecode++, file.framesPerBlock);
    const Bytes block = duration ? Element({0xA0}, Join({Element({0xA1}, body),
                                                        Unsigned({0x9B}, *duration)}))
                                 : Element({0xA3}, body);
    cluster = Join({cluster, block});
  }
  const Bytes segment = Element(
      {0x18, 0x53, 0x80, 0x67},
      Join({Element({0x15, 0x49, 0xA9, 0x66}, info), Element({0x16, 0x54, 0xAE, 0x6B}, track),
            Element({0x1F, 0x43, 0xB6, 0x75}, cluster)}));
  return Join({header, segment});
}

bool Write(const std::filesystem::path& path, const PcmFile& file) {
  return WriteBytes(path, Build(file));
}

}  // namespace fixture::mkv

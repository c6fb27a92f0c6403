#include "support/soundfont_fixture.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "support/le_bytes.h"
#include "support/wav_fixture.h"

namespace fixture::sf2 {

namespace {

using Bytes = std::vector<uint8_t>;
using fixture::Put16;
using fixture::Put32;
using fixture::PutTag;

// Generator operators of the SoundFont 2.01 format.
constexpr uint16_t kGenInstrument = 41;
constexpr uint16_t kGenKeyRange = 43;
constexpr uint16_t kGenSampleId = 53;
constexpr uint16_t kGenSampleModes = 54;
constexpr uint16_t kLoopContinuously = 1;
constexpr uint16_t kMonoSample = 1;

constexpr uint32_t kCycles = 10;
constexpr uint32_t kSampleFrames = kCycles * kCycleFrames;
// Loop over whole cycles, away from both ends as the format asks.
constexpr uint32_t kLoopStart = 2 * kCycleFrames;
constexpr uint32_t kLoopEnd = 8 * kCycleFrames;
// The format wants at least 46 zero frames after each sample.
constexpr uint32_t kGuardFrames = 46;
constexpr double kAmplitude = 16000.0;

// A fixed-width name field, zero-filled.
void PutName(Bytes& out, const std::string& name, size_t width) {
  Bytes field(width, 0);
  std::memcpy(field.data(), name.data(), std::min(name.size(), width - 1));
  out.insert(out.end(), field.begin(), field.end());
}

Bytes Chunk(const char* id, const Bytes& payload) {
  Bytes out;
  PutTag(out, id);
  Put32(out, static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() % 2 != 0) out.push_back(0);  // RIFF pads chunks to even length
  return out;
}

Bytes List(const char* type, const std::vector<Bytes>& chunks) {
  Bytes payload;
  PutTag(payload, type);
  for (const Bytes& c : chunks) payload.insert(payload.end(), c.begin(), c.end());
  return Chunk("LIST", payload);
}

Bytes Text(const std::string& text) {
  Bytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

Bytes InfoList() {
  Bytes version;
  Put16(version, 2);  // 2.01
  Put16(version, 1);
  return List("INFO", {Chunk("ifil", version), Chunk("isng", Text("EMU8000")),
                       Chunk("INAM", Text("Zentavo test sine"))});
}

Bytes SampleList() {
  Bytes samples;
  for (uint32_t i = 0; i < kSampleFrames; ++i) {
    const double phase = 2.0 * std::numbers::pi * i / kCycleFrames;
    Put16(samples, static_cast<uint16_t>(static_cast<int16_t>(std::lround(kAmplitude * std::sin(phase)))));
  }
  for (uint32_t i = 0; i < kGuardFrames; ++i) Put16(samples, 0);
  return List("sdta", {Chunk("smpl", samples)});
}

// A bag list: each zone's first generator index (no modulators), then the
// terminal record.
Bytes Bags(const std::vector<uint16_t>& firstGenerators) {
  Bytes out;
  for (uint16_t first : firstGenerators) {
    Put16(out, first);
    Put16(out, 0);
  }
  return out;
}

void PutGenerator(Bytes& out, uint16_t op, uint16_t amount) {
  Put16(out, op);
  Put16(out, amount);
}

Bytes HydraList() {
  // The same instrument as melodic program 0 and as the drum kit (bank 128),
  // so no channel of a General MIDI song is left without a preset.
  struct PresetHeader {
    const char* name;
    uint16_t bank;
    uint16_t firstBag;
  };
  Bytes phdr;
  for (const PresetHeader& p : {PresetHeader{"Sine", 0, 0}, {"Sine kit", 128, 1}, {"EOP", 0, 2}}) {
    PutName(phdr, p.name, 20);
    Put16(phdr, 0);  // program
    Put16(phdr, p.bank);
    Put16(phdr, p.firstBag);
    Put32(phdr, 0);    // library, genre, morphology: unused
    Put32(phdr, 0);
    Put32(phdr, 0);
  }
  Bytes pgen;
  PutGenerator(pgen, kGenInstrument, 0);
  PutGenerator(pgen, kGenInstrument, 0);
  PutGenerator(pgen, 0, 0);

  Bytes inst;
  PutName(inst, "Sine", 20);
  Put16(inst, 0);
  PutName(inst, "EOI", 20);
  Put16(inst, 1);
  Bytes igen;
  PutGenerator(igen, kGenKeyRange, 0 | (127 << 8));  // must come first in a zone
  PutGenerator(igen, kGenSampleModes, kLoopContinuously);
  PutGenerator(igen, kGenSampleId, 0);  // must come last in a zone
  PutGenerator(igen, 0, 0);

  Bytes shdr;
  PutName(shdr, "Sine", 20);
  Put32(shdr, 0);
  Put32(shdr, kSampleFrames);
  Put32(shdr, kLoopStart);
  Put32(shdr, kLoopEnd);
  Put32(shdr, kSampleRate);
  shdr.push_back(kRootKey);
  shdr.push_back(0);  // pitch correction
  Put16(shdr, 0);     // sample link
  Put16(shdr, kMonoSample);
  PutName(shdr, "EOS", 20);
  shdr.insert(shdr.end(), 26, 0);

  const Bytes terminalModulator(10, 0);
  return List("pdta", {Chunk("phdr", phdr), Chunk("pbag", Bags({0, 1, 2})), Chunk("pmod", terminalModulator),
                       Chunk("pgen", pgen), Chunk("inst", inst), Chunk("ibag", Bags({0, 3})),
                       Chunk("imod", terminalModulator), Chunk("igen", igen), Chunk("shdr", shdr)});
}

}  // namespace

std::vector<uint8_t> Build() {
  Bytes payload;
  PutTag(payload, "sfbk");
  for (const Bytes& part : {InfoList(), SampleList(), HydraList()}) {
    payload.insert(payload.end(), part.begin(), part.end());
  }
  Bytes file;
  PutTag(file, "RIFF");
  Put32(file, static_cast<uint32_t>(payload.size()));
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

bool Write(const std::filesystem::path& path) { return WriteBytes(path, Build()); }

}  // namespace fixture::sf2

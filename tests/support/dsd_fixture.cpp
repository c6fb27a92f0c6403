#include "support/dsd_fixture.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <string_view>
#include <vector>

namespace fixture {

namespace {

constexpr unsigned kChannels = 2;
constexpr size_t kDsfBlockBytes = 4096;

// One channel's bits, sample i at bit i % 8 of byte i / 8 (counted from
// the least significant bit when `lsbFirst`).
std::vector<uint8_t> ModulatedSine(uint64_t samples, bool lsbFirst) {
  std::vector<uint8_t> bytes((samples + 7) / 8, 0);
  double integrator = 0;
  for (uint64_t i = 0; i < samples; ++i) {
    const double x = 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kDsd64Rate);
    const bool one = integrator >= 0;
    integrator += x - (one ? 1.0 : -1.0);
    if (one) bytes[i / 8] |= static_cast<uint8_t>(lsbFirst ? 1u << (i % 8) : 0x80u >> (i % 8));
  }
  return bytes;
}

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes, bool bigEndian) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}
void Put(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

std::vector<uint8_t> Dsf(uint64_t samples) {
  const std::vector<uint8_t> channel = ModulatedSine(samples, true);
  const size_t blocks = (channel.size() + kDsfBlockBytes - 1) / kDsfBlockBytes;
  std::vector<uint8_t> data;
  for (size_t b = 0; b < blocks; ++b)
    for (unsigned c = 0; c < kChannels; ++c)
      for (size_t i = b * kDsfBlockBytes; i < (b + 1) * kDsfBlockBytes; ++i)
        data.push_back(i < channel.size() ? channel[i] : 0);
  std::vector<uint8_t> out;
  constexpr uint64_t kDsdChunk = 28, kFmtChunk = 52, kDataHead = 12;
  Put(out, "DSD ");
  Put(out, kDsdChunk, 8, false);
  Put(out, kDsdChunk + kFmtChunk + kDataHead + data.size(), 8, false);
  Put(out, 0, 8, false);  // no metadata
  Put(out, "fmt ");
  Put(out, kFmtChunk, 8, false);
  for (const uint32_t field : {1u, 0u, 2u, kChannels, kDsd64Rate, 1u})  // version, DSD raw, stereo, ...
    Put(out, field, 4, false);
  Put(out, samples, 8, false);
  Put(out, kDsfBlockBytes, 4, false);
  Put(out, 0, 4, false);
  Put(out, "data");
  Put(out, kDataHead + data.size(), 8, false);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> Dff(uint64_t samples) {
  const std::vector<uint8_t> channel = ModulatedSine(samples, false);
  std::vector<uint8_t> prop;
  Put(prop, "SND ");
  Put(prop, "FS  ");
  Put(prop, 4, 8, true);
  Put(prop, kDsd64Rate, 4, true);
  Put(prop, "CHNL");
  Put(prop, 10, 8, true);
  Put(prop, kChannels, 2, true);
  Put(prop, "SLFTSRGT");
  Put(prop, "CMPR");
  Put(prop, 20, 8, true);
  Put(prop, "DSD ");
  Put(prop, 14, 1, true);
  Put(prop, "not compressed");
  prop.push_back(0);  // the name's pad byte
  std::vector<uint8_t> body;
  Put(body, "DSD ");
  Put(body, "FVER");
  Put(body, 4, 8, true);
  Put(body, 0x01050000, 4, true);
  Put(body, "PROP");
  Put(body, prop.size(), 8, true);
  body.insert(body.end(), prop.begin(), prop.end());
  Put(body, "DSD ");
  Put(body, channel.size() * kChannels, 8, true);
  for (const uint8_t byte : channel)
    for (unsigned c = 0; c < kChannels; ++c) body.push_back(byte);
  std::vector<uint8_t> out;
  Put(out, "FRM8");
  Put(out, body.size(), 8, true);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

bool WriteDsd(const std::filesystem::path& path, DsdContainer container, uint64_t samples) {
  const std::vector<uint8_t> bytes = container == DsdContainer::Dsf ? Dsf(samples) : Dff(samples);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace fixture

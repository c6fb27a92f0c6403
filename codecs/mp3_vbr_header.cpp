#include "codecs/mp3_vbr_header.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace media::detail {

namespace {

constexpr size_t kId3HeaderSize = 10;
constexpr size_t kId3FooterSize = 10;
constexpr uint8_t kId3FooterFlag = 0x10;
constexpr size_t kFrameHeaderSize = 4;
// How far past the tag the first frame is looked for; encoders put it right
// after the tag, this only tolerates a little junk.
constexpr size_t kSyncSearchLimit = 64 * 1024;
// Bytes needed after the frame start to see any of the headers.
constexpr size_t kHeaderProbeSize = 64;
// A VBRI header always sits 32 bytes after the frame header.
constexpr size_t kVbriOffset = kFrameHeaderSize + 32;
// Side information sizes decide where a Xing/Info header sits.
constexpr size_t kSideInfoMpeg1Stereo = 32;
constexpr size_t kSideInfoMpeg1Mono = 17;
constexpr size_t kSideInfoMpeg2Stereo = 17;
constexpr size_t kSideInfoMpeg2Mono = 9;

constexpr uint32_t kVersionMpeg1 = 3;      // the two version bits of the header
constexpr uint32_t kVersionReserved = 1;
constexpr uint32_t kLayer3 = 1;            // the two layer bits
constexpr uint32_t kChannelModeMono = 3;
constexpr uint32_t kBitRateIndexBad = 15;
constexpr uint32_t kRateIndexReserved = 3;

size_t SkipId3v2(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kId3HeaderSize || std::memcmp(bytes.data(), "ID3", 3) != 0) return 0;
  // The tag size is "syncsafe": four 7-bit groups.
  const size_t size = (size_t{bytes[6]} & 0x7F) << 21 | (size_t{bytes[7]} & 0x7F) << 14 |
                      (size_t{bytes[8]} & 0x7F) << 7 | (size_t{bytes[9]} & 0x7F);
  const bool footer = (bytes[5] & kId3FooterFlag) != 0;
  return kId3HeaderSize + size + (footer ? kId3FooterSize : 0);
}

bool IsLayer3Header(const uint8_t* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  const uint32_t version = (h[1] >> 3) & 3;
  const uint32_t layer = (h[1] >> 1) & 3;
  const uint32_t bitRateIndex = h[2] >> 4;
  const uint32_t rateIndex = (h[2] >> 2) & 3;
  return version != kVersionReserved && layer == kLayer3 && bitRateIndex != kBitRateIndexBad &&
         rateIndex != kRateIndexReserved;
}

bool TagAt(const std::vector<uint8_t>& bytes, size_t offset, const char* tag) {
  return offset + 4 <= bytes.size() && std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

}  // namespace

std::optional<Mp3VbrHeader> FindMp3VbrHeader(const std::vector<uint8_t>& bytes) {
  const size_t start = SkipId3v2(bytes);
  const size_t end = std::min(bytes.size(), start + kSyncSearchLimit);
  for (size_t pos = start; pos + kFrameHeaderSize <= end; ++pos) {
    const uint8_t* h = bytes.data() + pos;
    if (!IsLayer3Header(h)) continue;
    const bool mpeg1 = ((h[1] >> 3) & 3) == kVersionMpeg1;
    const bool mono = (h[3] >> 6) == kChannelModeMono;
    const size_t sideInfo = mpeg1 ? (mono ? kSideInfoMpeg1Mono : kSideInfoMpeg1Stereo)
                                  : (mono ? kSideInfoMpeg2Mono : kSideInfoMpeg2Stereo);
    const size_t xing = pos + kFrameHeaderSize + sideInfo;
    if (TagAt(bytes, xing, "Xing")) return Mp3VbrHeader::Xing;
    if (TagAt(bytes, xing, "Info")) return Mp3VbrHeader::Info;
    if (TagAt(bytes, pos + kVbriOffset, "VBRI")) return Mp3VbrHeader::Vbri;
    return Mp3VbrHeader::None;
  }
  return std::nullopt;
}

std::optional<Mp3VbrHeader> FindMp3VbrHeader(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes(kId3HeaderSize);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  // Jump over the tag (it may hold pictures) and read a stretch after it.
  in.clear();
  in.seekg(static_cast<std::streamoff>(SkipId3v2(bytes)));
  bytes.assign(kSyncSearchLimit + kHeaderProbeSize, 0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return FindMp3VbrHeader(bytes);
}

}  // namespace media::detail

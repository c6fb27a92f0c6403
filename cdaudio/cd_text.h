#pragma once
// CD-Text: the titles a disc carries in its lead-in, as READ TOC format 5
// gives them in 18-byte packs, each guarded by a CRC.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr std::size_t kCdTextPackBytes = 18;
inline constexpr std::size_t kCdTextPayloadBytes = 12;
inline constexpr uint8_t kPackTitle = 0x80;
inline constexpr uint8_t kPackSizeInfo = 0x8F;

using CdTextPack = std::array<uint8_t, kCdTextPackBytes>;

// CRC-16 of the pack's first 16 bytes (x^16 + x^12 + x^5 + 1, start 0, the
// result inverted), as the pack stores it big-endian in its last two bytes.
uint16_t CdTextCrc(std::span<const uint8_t> bytes);
bool CdTextPackIntact(const CdTextPack& pack);

struct CdText {
  std::string album;                 // title of the disc (track 0), UTF-8
  std::array<std::string, 100> titles;  // by track number; empty when not known
  std::size_t damagedPacks = 0;      // packs whose CRC did not match: left out
  bool Empty() const;
};

// The titles of the first language block of a READ TOC format 5 answer.
// A pack whose CRC does not match is left out, and so is every title that
// ran through it; the others stay. Text in a double-byte character set is
// not read; single-byte text is taken as ISO 8859-1.
CdText ParseCdText(std::span<const uint8_t> answer);

// The title packs (with the size information pack a disc also carries) for
// `album` and `titles[first..last]`, as a disc holds them in block 0 with ISO
// 8859-1 text; the READ TOC format 5 answer around them.
std::vector<CdTextPack> MakeCdTextPacks(const std::string& album, const std::vector<std::string>& titles,
                                        uint8_t firstTrack);
std::vector<uint8_t> MakeCdTextAnswer(const std::vector<CdTextPack>& packs);

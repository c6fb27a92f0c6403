#include "cdaudio/cd_text.h"

#include <algorithm>
#include <map>
#include <optional>

#include "app/latin1.h"

namespace {

constexpr uint16_t kCrcPolynomial = 0x1021;
constexpr std::size_t kCrcCovered = 16;
constexpr std::size_t kHeaderBytes = 4;  // length (2), two reserved bytes
constexpr uint8_t kExtensionFlag = 0x80;  // byte 1: pack belongs to an extension
constexpr uint8_t kDoubleByteFlag = 0x80;  // byte 3
constexpr uint8_t kTab = 0x09;            // a text of a single tab: same as the track before
constexpr uint8_t kCharPositionMask = 0x0F;
// A character position of 15 means "15 or more" and so checks nothing.
constexpr uint8_t kCharPositionOpen = 15;
constexpr uint8_t kCharCodeMsJis = 0x80;
// Size information spans three packs: character code, track range, pack
// counts per type, last sequence number and language of each block.
constexpr std::size_t kSizeInfoPacks = 3;

int BlockOf(const CdTextPack& pack) { return (pack[3] >> 4) & 0x07; }

std::string Utf8ToLatin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() && c <= 0xC3) {
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (utf8[i + 1] & 0x3F)));
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('?');  // beyond Latin-1: no disc of this kind holds it
    }
  }
  return out;
}

void Seal(CdTextPack& pack) {
  const uint16_t crc = CdTextCrc(std::span<const uint8_t>(pack.data(), kCrcCovered));
  pack[16] = static_cast<uint8_t>(crc >> 8);
  pack[17] = static_cast<uint8_t>(crc);
}

}  // namespace

uint16_t CdTextCrc(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t byte : bytes) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ kCrcPolynomial) : static_cast<uint16_t>(crc << 1);
    }
  }
  return static_cast<uint16_t>(~crc);
}

bool CdTextPackIntact(const CdTextPack& pack) {
  const uint16_t stored = static_cast<uint16_t>((pack[16] << 8) | pack[17]);
  return CdTextCrc(std::span<const uint8_t>(pack.data(), kCrcCovered)) == stored;
}

bool CdText::Empty() const {
  return album.empty() && std::all_of(titles.begin(), titles.end(), [](const std::string& t) { return t.empty(); });
}

CdText ParseCdText(std::span<const uint8_t> answer) {
  CdText text;
  if (answer.size() < kHeaderBytes) return text;
  const std::size_t length =
      std::min(answer.size(), 2 + ((static_cast<std::size_t>(answer[0]) << 8) | answer[1]));
  if (length < kHeaderBytes) return text;

  // The intact packs of block 0 by sequence number.
  std::map<uint8_t, CdTextPack> titlePacks;
  std::optional<uint8_t> charCode;
  for (std::size_t at = kHeaderBytes; at + kCdTextPackBytes <= length; at += kCdTextPackBytes) {
    CdTextPack pack;
    std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(at), kCdTextPackBytes, pack.begin());
    if (!CdTextPackIntact(pack)) {
      ++text.damagedPacks;
      continue;
    }
    if (BlockOf(pack) != 0) continue;
    if (pack[0] == kPackSizeInfo && pack[1] == 0) charCode = pack[4];
    if (pack[0] == kPackTitle && (pack[1] & kExtensionFlag) == 0) titlePacks[pack[2]] = pack;
  }
  if (charCode == kCharCodeMsJis) return text;

  // Titles run from pack to pack, each ended by a zero byte. A title is
  // taken only when all of it was seen: its start and every pack it spans.
  std::map<int, std::string> found;
  std::string current;
  bool whole = false;
  int track = 0;
  std::optional<uint8_t> previousSequence;
  for (const auto& [sequence, pack] : titlePacks) {
    if ((pack[3] & kDoubleByteFlag) != 0) return text;
    const bool follows = previousSequence && *previousSequence + 1 == sequence;
    const int packTrack = pack[1];
    const uint8_t position = pack[3] & kCharPositionMask;
    if (position == 0) {
      current.clear();
      whole = true;
    } else {
      // A continuation is whole only if the pack before it was seen and ended
      // in the same title, as long as the pack says it already is.
      whole = whole && follows && packTrack == track &&
              (position == kCharPositionOpen ? current.size() >= kCharPositionOpen : current.size() == position);
    }
    track = packTrack;
    for (std::size_t i = 4; i < 4 + kCdTextPayloadBytes; ++i) {
      const uint8_t c = pack[i];
      if (c != 0) {
        current.push_back(static_cast<char>(c));
        continue;
      }
      if (whole && track <= 99) {
        if (current == std::string(1, static_cast<char>(kTab))) {
          const auto before = found.find(track - 1);
          if (before != found.end()) found[track] = before->second;
        } else {
          found[track] = current;
        }
      }
      current.clear();
      whole = true;
      ++track;
    }
    previousSequence = sequence;
  }
  for (const auto& [number, title] : found) {
    if (number == 0) {
      text.album = Latin1ToUtf8(title);
    } else if (number <= 99) {
      text.titles[static_cast<std::size_t>(number)] = Latin1ToUtf8(title);
    }
  }
  return text;
}

std::vector<CdTextPack> MakeCdTextPacks(const std::string& album, const std::vector<std::string>& titles,
                                        uint8_t firstTrack) {
  // Every text with its zero byte, album first.
  std::vector<std::pair<int, std::string>> texts = {{0, Utf8ToLatin1(album)}};
  for (std::size_t i = 0; i < titles.size(); ++i) {
    texts.push_back({firstTrack + static_cast<int>(i), Utf8ToLatin1(titles[i])});
  }
  std::vector<CdTextPack> packs;
  CdTextPack pack{};
  std::size_t filled = 0;
  auto startPack = [&](int track, std::size_t position) {
    pack = CdTextPack{};
    pack[0] = kPackTitle;
    pack[1] = static_cast<uint8_t>(track);
    pack[2] = static_cast<uint8_t>(packs.size());
    pack[3] = static_cast<uint8_t>(std::min<std::size_t>(position, kCharPositionOpen));
    filled = 0;
  };
  bool open = false;
  for (const auto& [track, body] : texts) {
    const std::string withEnd = body + '\0';
    for (std::size_t i = 0; i < withEnd.size(); ++i) {
      if (!open) {
        startPack(track, i);
        open = true;
      }
      pack[4 + filled++] = static_cast<uint8_t>(withEnd[i]);
      if (filled == kCdTextPayloadBytes) {
        Seal(pack);
        packs.push_back(pack);
        open = false;
      }
    }
  }
  if (open) {
    Seal(pack);
    packs.push_back(pack);
  }

  // Size information: ISO 8859-1, the track range, the title packs' count
  // and the block's last sequence number.
  const auto titleCount = packs.size();
  const uint8_t lastTrack = static_cast<uint8_t>(firstTrack + (titles.empty() ? 0 : titles.size() - 1));
  std::array<uint8_t, kSizeInfoPacks * kCdTextPayloadBytes> info{};
  info[0] = 0x00;  // ISO 8859-1
  info[1] = firstTrack;
  info[2] = lastTrack;
  info[4] = static_cast<uint8_t>(titleCount);  // packs of type 0x80
  info[4 + 15] = kSizeInfoPacks;               // packs of type 0x8F
  info[20] = static_cast<uint8_t>(titleCount + kSizeInfoPacks - 1);  // block 0's last sequence
  info[28] = 0x09;                                                     // block 0: English
  for (std::size_t i = 0; i < kSizeInfoPacks; ++i) {
    CdTextPack sizePack{};
    sizePack[0] = kPackSizeInfo;
    sizePack[1] = static_cast<uint8_t>(i);
    sizePack[2] = static_cast<uint8_t>(packs.size());
    std::copy_n(info.begin() + static_cast<std::ptrdiff_t>(i * kCdTextPayloadBytes), kCdTextPayloadBytes,
                sizePack.begin() + 4);
    Seal(sizePack);
    packs.push_back(sizePack);
  }
  return packs;
}

std::vector<uint8_t> MakeCdTextAnswer(const std::vector<CdTextPack>& packs) {
  std::vector<uint8_t> bytes(kHeaderBytes);
  for (const CdTextPack& pack : packs) bytes.insert(bytes.end(), pack.begin(), pack.end());
  const std::size_t length = bytes.size() - 2;
  bytes[0] = static_cast<uint8_t>(length >> 8);
  bytes[1] = static_cast<uint8_t>(length);
  return bytes;
}

#include "probe/header_readers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "probe/file_entry.h"
#include "probe/numeric.h"
#include "probe/source_file.h"

namespace {

// Ogg Vorbis: the first page (27-byte header, one lacing value) carries the
// identification packet: type byte, "vorbis", 4-byte version, then channels
// and sample rate.
constexpr uint64_t kVorbisIdentOffset = 28;
constexpr uint64_t kVorbisChannelsOffset = 39;
constexpr uint64_t kVorbisRateOffset = 40;
constexpr uint64_t kVorbisIdentEnd = 44;
// Each search candidate reads 15 bytes: "OggS" and the low granule half at +6,
// or "vorbis" and the sample rate at +11.
constexpr uint64_t kCandidateBytes = 15;
constexpr uint64_t kGranuleOffset = 6;
constexpr uint64_t kVorbisRateAfterTag = 11;
// The searches read the file in blocks instead of holding all of it: the last
// page is near the end and the identification header near the start.
constexpr uint64_t kScanBlock = 64 * 1024;

// FLAC: signature, block header, then STREAMINFO; the fields read end in byte 21.
constexpr size_t kFlacPrefix = 64;
// CD track file: RIFF header, "CDDA", format chunk with the two addresses.
constexpr size_t kCdTrackPrefix = 44;
constexpr size_t kCdFormOffset = 8;
constexpr size_t kCdStartOffset = 36;   // frame, second, minute
constexpr size_t kCdLengthOffset = 40;  // frame, second, minute

// The first bytes of a file whose kind its name suggested. The reader starts
// by taking the route back and records the file's length whatever follows.
template <size_t N>
std::optional<std::array<uint8_t, N>> ReadHeaderPrefix(FileEntry& entry) {
  entry.decoder = SourceDecoder::None;
  FileHandle file = OpenSourceFile(entry.path);
  if (!file) return std::nullopt;
  const std::optional<uint64_t> length = SourceLength(file.get());
  if (!length) return std::nullopt;
  entry.fileSize = *length;
  std::array<uint8_t, N> head{};
  if (!ReadAt(file.get(), 0, head.data(), head.size())) return std::nullopt;
  return head;
}

uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t LoadLe32Signed(const uint8_t* p) { return static_cast<int32_t>(LoadLe32(p)); }

// Looks at candidate positions first..last (inclusive) of the file for `tag`
// whose 32-bit value `valueOffset` bytes on is 0 or more; from the last
// position down when `backwards`. Every read stays inside the file because a
// candidate is at most length - 15.
std::optional<int32_t> FindTaggedValue(std::FILE* file, uint64_t length, const char* tag,
                                       size_t tagLength, uint64_t valueOffset, bool backwards) {
  if (length < kCandidateBytes) return std::nullopt;
  const uint64_t lastCandidate = length - kCandidateBytes;
  std::vector<uint8_t> block;
  uint64_t low = 0;
  uint64_t high = 0;
  if (backwards) {
    high = lastCandidate;
    low = high >= kScanBlock - 1 ? high - (kScanBlock - 1) : 0;
  } else {
    high = lastCandidate < kScanBlock - 1 ? lastCandidate : kScanBlock - 1;
  }
  for (;;) {
    const size_t count = static_cast<size_t>(high - low + kCandidateBytes);
    block.resize(count);
    if (!ReadAt(file, low, block.data(), count)) return std::nullopt;
    for (uint64_t i = 0; i <= high - low; ++i) {
      const uint64_t at = backwards ? high - low - i : i;
      const uint8_t* p = block.data() + at;
      if (std::memcmp(p, tag, tagLength) != 0) continue;
      const int32_t value = LoadLe32Signed(p + valueOffset);
      // A page on which no packet ends carries granule -1: look further.
      if (value >= 0) return value;
    }
    if (backwards) {
      if (low == 0) return std::nullopt;
      high = low - 1;
      low = high >= kScanBlock - 1 ? high - (kScanBlock - 1) : 0;
    } else {
      if (high == lastCandidate) return std::nullopt;
      low = high + 1;
      high = lastCandidate - low < kScanBlock - 1 ? lastCandidate : low + kScanBlock - 1;
    }
  }
}

// A chained Ogg file's length: each link (a stream of its own serial,
// begun by a page flagged first) lasts its last granule at its own rate,
// and the links play one after the other. Walks the page headers from the
// start; nullopt for a file of one link, or pages it cannot walk.
std::optional<double> ChainedVorbisSeconds(std::FILE* file, uint64_t length) {
  constexpr size_t kPageHeader = 27;
  constexpr uint8_t kFirstPageFlag = 0x02;
  constexpr size_t kIdentRateOffset = 12;  // type byte, "vorbis", version, channels
  struct Link {
    uint32_t serial = 0;
    uint32_t rate = 0;
    int64_t granule = 0;
  };
  std::vector<Link> links;
  std::array<uint8_t, kPageHeader + 255> head{};
  uint64_t at = 0;
  while (at + kPageHeader <= length) {
    if (!ReadAt(file, at, head.data(), kPageHeader) || std::memcmp(head.data(), "OggS", 4) != 0) return std::nullopt;
    const size_t segments = head[26];
    if (at + kPageHeader + segments > length || !ReadAt(file, at + kPageHeader, head.data() + kPageHeader, segments))
      return std::nullopt;
    uint64_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += head[kPageHeader + i];
    const uint32_t serial = LoadLe32(head.data() + 14);
    const int64_t granule = static_cast<int64_t>(uint64_t{LoadLe32(head.data() + 6)} | uint64_t{LoadLe32(head.data() + 10)} << 32);
    const uint64_t bodyAt = at + kPageHeader + segments;
    if ((head[5] & kFirstPageFlag) != 0) {
      std::array<uint8_t, kIdentRateOffset + 4> ident{};
      if (body < ident.size() || !ReadAt(file, bodyAt, ident.data(), ident.size()) ||
          std::memcmp(ident.data(), "\x01vorbis", 7) != 0)
        return std::nullopt;
      links.push_back({serial, LoadLe32(ident.data() + kIdentRateOffset), 0});
    } else if (!links.empty() && links.back().serial == serial && granule >= 0) {
      links.back().granule = granule;
    }
    at = bodyAt + body;
  }
  if (links.size() < 2) return std::nullopt;
  double seconds = 0;
  for (const Link& link : links) {
    if (link.rate == 0) return std::nullopt;
    seconds += static_cast<double>(link.granule) / link.rate;
  }
  return seconds;
}

}  // namespace

std::optional<uint64_t> FlacSignatureOffset(std::FILE* file, uint64_t length) {
  // ID3v2: "ID3", version, flags, then a size of 4 × 7 bits; a footer of 10
  // more bytes when flag 0x10 is set.
  constexpr size_t kId3HeaderSize = 10;
  constexpr uint8_t kId3FooterFlag = 0x10;
  uint8_t head[kId3HeaderSize] = {};
  if (length < 4 || !ReadAt(file, 0, head, std::min<uint64_t>(length, kId3HeaderSize))) return std::nullopt;
  if (std::memcmp(head, "fLaC", 4) == 0) return 0;
  if (length < kId3HeaderSize || std::memcmp(head, "ID3", 3) != 0) return std::nullopt;
  if ((head[6] | head[7] | head[8] | head[9]) & 0x80) return std::nullopt;
  const uint64_t size = uint64_t{head[6]} << 21 | uint64_t{head[7]} << 14 | uint64_t{head[8]} << 7 | head[9];
  const uint64_t offset = kId3HeaderSize + size + ((head[5] & kId3FooterFlag) ? kId3HeaderSize : 0);
  uint8_t tag[4] = {};
  if (offset + sizeof tag > length || !ReadAt(file, offset, tag, sizeof tag)) return std::nullopt;
  if (std::memcmp(tag, "fLaC", 4) != 0) return std::nullopt;
  return offset;
}

bool ReadVorbisHeader(FileEntry& entry) {
  entry.duration = 0.0;
  FileHandle file = OpenSourceFile(entry.path);
  if (!file) return false;
  const std::optional<uint64_t> length = SourceLength(file.get());
  if (!length) return false;
  entry.fileSize = *length;
  // Too short for an identification header: nothing to read the rate from.
  if (*length < kVorbisIdentEnd) return false;

  std::array<uint8_t, kVorbisIdentEnd> ident{};
  if (!ReadAt(file.get(), 0, ident.data(), ident.size())) return false;
  // An Ogg page whose first packet is a Vorbis identification header, and
  // values a stream can have.
  if (std::memcmp(ident.data(), "OggS", 4) != 0 ||
      std::memcmp(ident.data() + kVorbisIdentOffset, "\x01vorbis", 7) != 0) {
    return false;
  }
  entry.channels = ident[kVorbisChannelsOffset];
  entry.sampleRate = LoadLe32(ident.data() + kVorbisRateOffset);
  if (entry.channels == 0 || entry.sampleRate == 0 || entry.sampleRate > kMaxSampleRate) return false;

  const std::optional<int32_t> granule =
      FindTaggedValue(file.get(), *length, "OggS", 4, kGranuleOffset, /*backwards=*/true);
  const std::optional<int32_t> rate =
      FindTaggedValue(file.get(), *length, "vorbis", 6, kVorbisRateAfterTag, /*backwards=*/false);
  // A rate of 0 would make the duration infinite: no duration then.
  if (granule && rate && *rate > 0) {
    entry.duration = static_cast<double>(*granule) / static_cast<double>(*rate);
    entry.bitRate = AverageBitRate(entry.fileSize, entry.duration);
  }
  // A chained file plays all its links, whose granules each start afresh.
  if (const std::optional<double> chained = ChainedVorbisSeconds(file.get(), *length); chained && *chained > 0) {
    entry.duration = *chained;
    entry.bitRate = AverageBitRate(entry.fileSize, entry.duration);
  }
  if (!(entry.duration > 0.0)) return false;
  entry.decoder = SourceDecoder::Vorbis;
  return true;
}

bool ReadFlacHeader(FileEntry& entry) {
  entry.decoder = SourceDecoder::None;
  FileHandle file = OpenSourceFile(entry.path);
  if (!file) return false;
  const std::optional<uint64_t> length = SourceLength(file.get());
  if (!length) return false;
  entry.fileSize = *length;
  const std::optional<uint64_t> start = FlacSignatureOffset(file.get(), *length);
  std::array<uint8_t, kFlacPrefix> head{};
  if (!start || !ReadAt(file.get(), *start, head.data(), head.size())) return false;
  // STREAMINFO is taken to be the first metadata block (type 0, 34 bytes):
  // 20 bits of sample rate, 3 bits of channels - 1, 5 bits of bits per
  // sample - 1.
  constexpr uint8_t kBlockTypeMask = 0x7F;
  if ((head[4] & kBlockTypeMask) != 0) return false;
  const uint32_t rate = static_cast<uint32_t>(head[18]) << 12 | static_cast<uint32_t>(head[19]) << 4 |
                        static_cast<uint32_t>(head[20]) >> 4;
  constexpr uint16_t kMinFlacBits = 4;
  const auto bits = static_cast<uint16_t>(((head[20] & 1) << 4 | head[21] >> 4) + 1);
  if (rate == 0 || rate > kMaxSampleRate || bits < kMinFlacBits) return false;
  entry.sampleRate = rate;
  entry.channels = static_cast<uint16_t>(((head[20] >> 1) & 7) + 1);
  entry.bitsPerSample = bits;
  entry.decoder = SourceDecoder::MediaLayer;
  return true;
}

bool ReadCdTrackFile(FileEntry& entry) {
  const auto prefix = ReadHeaderPrefix<kCdTrackPrefix>(entry);
  if (!prefix) return false;
  const std::array<uint8_t, kCdTrackPrefix>& head = *prefix;
  if (std::memcmp(head.data() + kCdFormOffset, "CDDA", 4) != 0) return false;

  const uint8_t* start = head.data() + kCdStartOffset;
  const uint8_t* span = head.data() + kCdLengthOffset;
  const int32_t lengthFrames = span[2] * kCdFramesPerMinute + span[1] * kCdFramesPerSecond + span[0];
  entry.format = ToInt(AudioFormat::Cda);
  entry.decoder = SourceDecoder::CdAudio;
  entry.sampleRate = kCdSampleRate;
  entry.channels = kCdChannels;
  entry.bitsPerSample = kCdBitsPerSample;
  entry.bitRate = kCdBitRate;
  entry.duration = static_cast<double>(lengthFrames) / kCdFramesPerSecond;
  entry.cdSectorCount = static_cast<uint32_t>(lengthFrames);
  entry.cdStartSector =
      start[0] + start[1] * kCdFramesPerSecond + start[2] * kCdFramesPerMinute - kCdLeadInSectors;
  // The size of the track's audio as PCM, not of the small track file.
  entry.fileSize = SaturatingTruncate<uint64_t>(entry.duration * kCdBytesPerSecond);
  return true;
}

namespace {

// An EBML variable-length number at `at`: its length from the leading
// zeros of the first byte; an ID keeps the length marker, a size drops it.
std::optional<uint64_t> EbmlNumber(const uint8_t* data, size_t size, size_t& at, bool keepMarker) {
  if (at >= size || data[at] == 0) return std::nullopt;
  const int length = __builtin_clz(data[at]) - 23;  // 1 for 0x80.., 8 for 0x01
  if (at + static_cast<size_t>(length) > size) return std::nullopt;
  uint64_t value = keepMarker ? data[at] : data[at] & (0xFFu >> length);
  for (int i = 1; i < length; ++i) value = value << 8 | data[at + static_cast<size_t>(i)];
  at += static_cast<size_t>(length);
  return value;
}

}  // namespace

std::optional<std::string> MatroskaDocType(const std::filesystem::path& path) {
  constexpr uint64_t kEbmlId = 0x1A45DFA3;
  constexpr uint64_t kDocTypeId = 0x4282;
  constexpr size_t kHeadBytes = 64;  // the EBML header is a few dozen bytes
  FileHandle file = OpenSourceFile(path);
  const std::optional<uint64_t> length = file ? SourceLength(file.get()) : std::nullopt;
  if (!length) return std::nullopt;
  std::array<uint8_t, kHeadBytes> head{};
  const size_t got = static_cast<size_t>(std::min<uint64_t>(*length, kHeadBytes));
  if (!ReadAt(file.get(), 0, head.data(), got)) return std::nullopt;
  size_t at = 0;
  const auto id = EbmlNumber(head.data(), got, at, true);
  const auto headerSize = EbmlNumber(head.data(), got, at, false);
  if (id != kEbmlId || !headerSize) return std::nullopt;
  const size_t end = static_cast<size_t>(std::min<uint64_t>(got, at + *headerSize));
  while (at < end) {
    const auto child = EbmlNumber(head.data(), end, at, true);
    const auto childSize = EbmlNumber(head.data(), end, at, false);
    if (!child || !childSize || *childSize > end - at) return std::nullopt;
    if (*child == kDocTypeId) {
      std::string docType(reinterpret_cast<const char*>(head.data() + at), static_cast<size_t>(*childSize));
      docType.erase(docType.find_last_not_of('\0') + 1);  // a string may be padded with zeros
      return docType;
    }
    at += static_cast<size_t>(*childSize);
  }
  return std::nullopt;
}

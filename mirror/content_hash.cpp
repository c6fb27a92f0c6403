/*
 * Splits an audio file into spans of audio and of tags and hashes the two kinds apart, so that an
 * edit of the tags can be told from a change of the sound. OpenBytes() gives bounded access to the
 * file, SkipId3v2() steps over leading tags, and LayoutOf() tries one format reader after another
 * until one accepts. HashContent() then feeds the spans, in the order the reader listed them, to
 * one of two XXH3 states. Bytes that a reader puts in no span affect neither hash, and a file no
 * reader accepts is hashed whole as audio.
 */
#include "mirror/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/unique_fd.h"

namespace {

// Reads bytes at offsets; a read past the end gives fewer bytes.
class FileBytes {
 public:
  // Takes over the descriptor. The size is fixed here, and every later bounds check uses it, even
  // if the file grows meanwhile.
  FileBytes(UniqueFd fd, uint64_t size) : fd_(std::move(fd)), size_(size) {}
  uint64_t size() const { return size_; }
  // `count` bytes at `offset` into `out`, false when the file has fewer.
  bool Read(uint64_t offset, void* out, size_t count) const {
    // Subtracting after the first test avoids the overflow that offset + count could have with
    // sizes taken from a damaged file.
    if (offset > size_ || count > size_ - offset) return false;
    auto* bytes = static_cast<uint8_t*>(out);
    while (count > 0) {
      const ssize_t got = ::pread(fd_.get(), bytes, count, static_cast<off_t>(offset));
      // pread may be interrupted or return fewer bytes than asked, so the loop goes on until
      // `count` is used up. A result of 0 means the file has shrunk since it was opened.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      bytes += got;
      offset += static_cast<uint64_t>(got);
      count -= static_cast<size_t>(got);
    }
    return true;
  }
  bool Matches(uint64_t offset, const char* magic) const {
    // `magic` may have at most 16 characters, the room in this buffer.
    std::array<char, 16> found{};
    const size_t length = std::strlen(magic);
    return Read(offset, found.data(), length) && std::memcmp(found.data(), magic, length) == 0;
  }
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  uint64_t size_;
};

uint32_t BigEndian32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }
uint32_t LittleEndian32(const uint8_t* b) { return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]; }
uint64_t BigEndian64(const uint8_t* b) { return uint64_t(BigEndian32(b)) << 32 | BigEndian32(b + 4); }

// The tag blocks found at either end of a file, and the part between them.
struct Framed {
  uint64_t begin = 0;
  uint64_t end = 0;
  std::vector<PayloadSpan> tags;
};

// ID3v2 tags at `offset` (several may follow each other): where they end.
uint64_t SkipId3v2(const FileBytes& file, uint64_t offset, std::vector<PayloadSpan>& tags) {
  std::array<uint8_t, 10> header;
  while (file.Read(offset, header.data(), header.size()) && std::memcmp(header.data(), "ID3", 3) == 0) {
    // Each size byte carries seven bits: 00 00 02 01 is 2 * 128 + 1 = 257, which makes a tag of
    // 267 bytes with its 10-byte header, or 277 with a footer.
    const uint64_t body = uint64_t(header[6] & 0x7f) << 21 | uint64_t(header[7] & 0x7f) << 14 |
                          uint64_t(header[8] & 0x7f) << 7 | (header[9] & 0x7f);
    const uint64_t footer = (header[5] & 0x10) ? 10 : 0;
    // A tag that claims more than the file holds is cut at the file's end, so the returned offset
    // never passes it.
    const uint64_t size = std::min<uint64_t>(10 + body + footer, file.size() - offset);
    tags.push_back({offset, size, true});
    offset += size;
  }
  return offset;
}

// ID3v1, Lyrics3v2 and APEv2 at the end, in any order: where the rest ends.
uint64_t SkipTrailingTags(const FileBytes& file, uint64_t begin, uint64_t end, std::vector<PayloadSpan>& tags) {
  // Another round follows whenever a tag was found, because removing one can uncover another kind
  // before it. The spans are therefore listed from the file's end backwards.
  for (bool found = true; found && end > begin;) {
    found = false;
    if (end - begin >= 128 && file.Matches(end - 128, "TAG")) {
      tags.push_back({end - 128, 128, true});
      end -= 128;
      found = true;
    }
    std::array<uint8_t, 32> footer;
    if (end - begin >= 32 && file.Read(end - 32, footer.data(), footer.size()) &&
        std::memcmp(footer.data(), "APETAGEX", 8) == 0) {
      // The stored size covers the items and this footer, but not the optional 32-byte header,
      // whose presence is the top bit of the flags.
      const uint64_t size = LittleEndian32(footer.data() + 12) + ((footer[23] & 0x80) ? 32 : 0);
      const uint64_t taken = std::min(size, end - begin);
      tags.push_back({end - taken, taken, true});
      end -= taken;
      found = true;
    }
    std::array<char, 15> lyrics;
    if (end - begin >= 15 && file.Read(end - 15, lyrics.data(), lyrics.size()) &&
        std::memcmp(lyrics.data() + 6, "LYRICS200", 9) == 0) {
      // Six decimal digits give the length without themselves and the 9-byte marker: "000100"
      // means 100 + 15 = 115 bytes.
      const uint64_t size = std::strtoull(std::string(lyrics.data(), 6).c_str(), nullptr, 10) + 15;
      const uint64_t taken = std::min(size, end - begin);
      tags.push_back({end - taken, taken, true});
      end -= taken;
      found = true;
    }
  }
  return end;
}

// The length of the MPEG audio frame whose header is `h`, 0 when it is none.
uint64_t MpegFrameLength(const uint8_t* h) {
  // A frame starts with eleven set bits: all of the first byte and the top three of the second.
  if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0) return 0;
  const int version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  const int bitrateIndex = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  // Reserved values are refused, as are bitrate index 0, which states no bitrate, and the invalid
  // index 15.
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  static constexpr int kBitrates[2][3][15] = {
      {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}},
      {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}}};
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: 44100 becomes 22050 and 11025.
  const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const uint64_t bitrate = uint64_t(kBitrates[mpeg1 ? 0 : 1][3 - layer][bitrateIndex]) * 1000;
  const int padding = (h[2] >> 1) & 1;
  if (layer == 3) return (12 * bitrate / rate + padding) * 4;
  const uint64_t perFrame = (layer == 1 && !mpeg1) ? 72 : 144;
  return perFrame * bitrate / rate + padding;
}

// The first frame, when it is a Xing/Info/VBRI header rather than audio.
uint64_t HeaderFrameLength(const FileBytes& file, uint64_t begin, uint64_t end) {
  // The marker's place depends on the version and channel mode, so the frame's first 200 bytes are
  // searched instead of one fixed offset. Without a marker the result is 0, and Mp3Layout() keeps
  // the first frame as audio.
  std::array<uint8_t, 200> frame{};
  const size_t count = static_cast<size_t>(std::min<uint64_t>(frame.size(), end - begin));
  if (count < 4 || !file.Read(begin, frame.data(), count)) return 0;
  const uint64_t length = MpegFrameLength(frame.data());
  if (length == 0 || length > end - begin) return 0;
  for (const char* marker : {"Xing", "Info", "VBRI"}) {
    const auto* found = std::search(frame.begin(), frame.begin() + count, marker, marker + 4);
    if (found != frame.begin() + count) return length;
  }
  return 0;
}

// The header check comes before any span is added, so a refused file leaves the layout untouched.
// The trailing tags have to be taken off before the audio span can be sized.
bool Mp3Layout(const FileBytes& file, uint64_t begin, PayloadLayout& layout) {
  std::array<uint8_t, 4> header;
  if (!file.Read(begin, header.data(), header.size()) || MpegFrameLength(header.data()) == 0) return false;
  const uint64_t end = SkipTrailingTags(file, begin, file.size(), layout.spans);
  begin += HeaderFrameLength(file, begin, end);
  layout.format = PayloadFormat::Mp3;
  layout.spans.push_back({begin, end - begin, false});
  return true;
}

bool WavPackLayout(const FileBytes& file, uint64_t begin, PayloadLayout& layout) {
  if (!file.Matches(begin, "wvpk")) return false;
  const uint64_t end = SkipTrailingTags(file, begin, file.size(), layout.spans);
  layout.format = PayloadFormat::WavPack;
  layout.spans.push_back({begin, end - begin, false});
  return true;
}

// Blocks other than stream info, comments and pictures, such as padding and seek tables, go into
// no span, so resizing the padding changes neither hash.
bool FlacLayout(const FileBytes& file, uint64_t begin, PayloadLayout& layout) {
  if (!file.Matches(begin, "fLaC")) return false;
  constexpr int kStreamInfo = 0, kVorbisComment = 4, kPicture = 6;
  uint64_t offset = begin + 4;
  // Collected apart and added to the layout only on success, since a broken block can turn up
  // after several good ones.
  std::vector<PayloadSpan> spans;
  for (bool last = false; !last;) {
    std::array<uint8_t, 4> header;
    if (!file.Read(offset, header.data(), header.size())) return false;
    // The top bit marks the last metadata block; the other seven are its type.
    last = header[0] & 0x80;
    const int type = header[0] & 0x7f;
    const uint64_t length = uint64_t(header[1]) << 16 | uint64_t(header[2]) << 8 | header[3];
    if (length > file.size() - offset - 4) return false;
    // Only the body counts as audio: the block's header holds the last-block bit, which can change
    // when other blocks are added or removed.
    if (type == kStreamInfo) spans.push_back({offset + 4, length, false});
    if (type == kVorbisComment || type == kPicture) spans.push_back({offset, length + 4, true});
    offset += 4 + length;
  }
  // The search starts behind the metadata, so a trailing tag cannot reach back into the blocks
  // already listed.
  const uint64_t end = SkipTrailingTags(file, offset, file.size(), spans);
  spans.push_back({offset, end - offset, false});
  layout.format = PayloadFormat::Flac;
  layout.spans.insert(layout.spans.end(), spans.begin(), spans.end());
  return true;
}

// Page headers go into no span: their sequence numbers and checksums change when a longer comment
// shifts the pages. The payload is split by packet rather than by page, since the comment packet
// can share a page with the next one.
bool OggLayout(const FileBytes& file, uint64_t begin, PayloadLayout& layout) {
  if (!file.Matches(begin, "OggS")) return false;
  constexpr uint64_t kCommentPacket = 1;
  std::vector<PayloadSpan> spans;
  uint64_t offset = begin;
  uint64_t packet = 0;  // of the first stream
  std::optional<uint32_t> firstSerial;
  while (offset < file.size()) {
    // The fixed 27 bytes of a page header and the longest segment table, one length byte for each
    // of up to 255 segments.
    std::array<uint8_t, 27 + 255> header;
    if (!file.Read(offset, header.data(), 27) || std::memcmp(header.data(), "OggS", 4) != 0) return false;
    const int segments = header[26];
    if (!file.Read(offset + 27, header.data() + 27, segments)) return false;
    const uint32_t serial = LittleEndian32(header.data() + 14);
    if (!firstSerial) firstSerial = serial;
    const bool first = serial == *firstSerial;
    uint64_t payload = 0;
    for (int i = 0; i < segments; ++i) payload += header[27 + i];
    if (payload > file.size() - offset - 27 - segments) return false;
    uint64_t at = offset + 27 + segments;
    uint64_t run = 0;
    for (int i = 0; i < segments; ++i) {
      const uint8_t lacing = header[27 + i];
      run += lacing;
      // A length below 255 ends a packet: 255, 255, 10 is one packet of 520 bytes. A page that
      // ends on 255 closes the span but not the packet, which goes on in that stream's next page,
      // so `packet` stays as it is.
      if (lacing < 255 || i + 1 == segments) {
        spans.push_back({at, run, first && packet == kCommentPacket});
        at += run;
        run = 0;
        if (lacing < 255 && first) ++packet;
      }
    }
    offset = at;
  }
  layout.format = PayloadFormat::Ogg;
  layout.spans.insert(layout.spans.end(), spans.begin(), spans.end());
  return true;
}

// RIFF/WAVE (little-endian sizes) and IFF/AIFF (big-endian): chunks after a
// 12-byte header, each padded to an even length.
bool ChunkLayout(const FileBytes& file, uint64_t begin, PayloadLayout& layout) {
  std::array<uint8_t, 12> header;
  if (!file.Read(begin, header.data(), header.size())) return false;
  const bool wave = (std::memcmp(header.data(), "RIFF", 4) == 0 || std::memcmp(header.data(), "RF64", 4) == 0) &&
                    std::memcmp(header.data() + 8, "WAVE", 4) == 0;
  const bool aiff = std::memcmp(header.data(), "FORM", 4) == 0 &&
                    (std::memcmp(header.data() + 8, "AIFF", 4) == 0 || std::memcmp(header.data() + 8, "AIFC", 4) == 0);
  if (!wave && !aiff) return false;
  // The two chunks that make up the sound, the sample format and the samples. All others count as
  // tags.
  const char* audioChunks[2] = {wave ? "fmt " : "COMM", wave ? "data" : "SSND"};
  uint64_t offset = begin + 12;
  std::vector<PayloadSpan> spans;
  while (offset + 8 <= file.size()) {
    std::array<uint8_t, 8> chunk;
    if (!file.Read(offset, chunk.data(), chunk.size())) return false;
    uint64_t length = wave ? LittleEndian32(chunk.data() + 4) : BigEndian32(chunk.data() + 4);
    // RF64 keeps the real sizes elsewhere; a data chunk of unknown size runs to the end.
    if (length == 0xffffffff || length > file.size() - offset - 8) length = file.size() - offset - 8;
    const bool audio = std::memcmp(chunk.data(), audioChunks[0], 4) == 0 || std::memcmp(chunk.data(), audioChunks[1], 4) == 0;
    // Audio chunks are hashed without their header, the others with it, so that a chunk's name and
    // size count as part of the tags.
    spans.push_back(audio ? PayloadSpan{offset + 8, length, false} : PayloadSpan{offset, length + 8, true});
    // An odd length is followed by a pad byte: a body of 5 moves on by 8 + 5 + 1 = 14. This may
    // step one past the file's end, which the loop's condition allows for.
    offset += 8 + length + (length & 1);
  }
  layout.format = wave ? PayloadFormat::Wav : PayloadFormat::Aiff;
  layout.spans.insert(layout.spans.end(), spans.begin(), spans.end());
  return true;
}

// MP4 boxes between `offset` and `end`, walked into the containers that hold
// sound tracks' sample tables and the metadata.
struct Mp4Walk {
  const FileBytes& file;
  std::vector<PayloadSpan> tables, media, tags;
  // The tables of the track being walked, kept apart until the whole trak box has been read and
  // its handler is known.
  std::vector<PayloadSpan> trackTables;
  bool soundTrack = false;

  bool Walk(uint64_t offset, uint64_t end, int depth) {
    // Boxes nest by recursion, so the limit keeps a malformed file from exhausting the stack.
    if (depth > 8) return false;
    while (offset + 8 <= end) {
      std::array<uint8_t, 16> box;
      if (!file.Read(offset, box.data(), 8)) return false;
      // A size of 1 means that the real one follows as 64 bits, and 0 that the box runs to the end
      // of its parent.
      uint64_t size = BigEndian32(box.data());
      uint64_t headerSize = 8;
      if (size == 1) {
        if (!file.Read(offset + 8, box.data() + 8, 8)) return false;
        size = BigEndian64(box.data() + 8);
        headerSize = 16;
      } else if (size == 0) {
        size = end - offset;
      }
      // A box smaller than its own header would stop the walk from advancing, and one larger than
      // its parent would read foreign bytes.
      if (size < headerSize || size > end - offset) return false;
      if (!Visit(std::string(reinterpret_cast<char*>(box.data()) + 4, 4), offset, headerSize, size, depth)) return false;
      offset += size;
    }
    return true;
  }

  // Sorts one box into the lists or descends into it. Unknown boxes are skipped and count for
  // neither hash; false from any level ends the whole walk.
  bool Visit(const std::string& type, uint64_t offset, uint64_t headerSize, uint64_t size, int depth) {
    const uint64_t body = offset + headerSize;
    const uint64_t end = offset + size;
    if (type == "mdat") media.push_back({body, size - headerSize, false});
    else if (type == "ilst") tags.push_back({offset, size, true});
    else if (type == "trak") {
      // Both are reset for each track, so that a video track's tables do not slip in with a sound
      // track's.
      trackTables.clear();
      soundTrack = false;
      if (!Walk(body, end, depth + 1)) return false;
      if (soundTrack) tables.insert(tables.end(), trackTables.begin(), trackTables.end());
    } else if (type == "moov" || type == "mdia" || type == "minf" || type == "udta") {
      return Walk(body, end, depth + 1);
    } else if (type == "meta") {
      // A full box (version and flags first) in ISO files, a plain one in QuickTime's.
      std::array<uint8_t, 4> first;
      if (!file.Read(body, first.data(), 4)) return false;
      // In a plain box these four bytes are the first child's size, which is not zero, so zero
      // tells the full box apart.
      return Walk(BigEndian32(first.data()) == 0 ? body + 4 : body, end, depth + 1);
    } else if (type == "hdlr") {
      // Version and flags, pre_defined, then the handler type.
      soundTrack = soundTrack || file.Matches(body + 8, "soun");
    } else if (type == "stbl") {
      return WalkTables(body, end);
    }
    return true;
  }

  // A sample table's boxes but the chunk offsets, which move with the metadata.
  bool WalkTables(uint64_t offset, uint64_t end) {
    // Sizes here are 32-bit only: the markers 0 and 1 that Walk() understands are below 8 and
    // refuse the file.
    while (offset + 8 <= end) {
      std::array<uint8_t, 8> box;
      if (!file.Read(offset, box.data(), box.size())) return false;
      const uint64_t size = BigEndian32(box.data());
      if (size < 8 || size > end - offset) return false;
      const std::string type(reinterpret_cast<char*>(box.data()) + 4, 4);
      if (type != "stco" && type != "co64") trackTables.push_back({offset, size, false});
      offset += size;
    }
    return true;
  }
};

bool Mp4Layout(const FileBytes& file, uint64_t begin, PayloadLayout& layout) {
  // The box type follows its 4-byte size, hence offset 4. A file with an ID3 tag in front is not
  // taken as MP4.
  if (begin != 0 || !file.Matches(4, "ftyp")) return false;
  Mp4Walk walk{file, {}, {}, {}, {}, false};
  if (!walk.Walk(0, file.size(), 0) || walk.media.empty()) return false;
  layout.format = PayloadFormat::Mp4;
  // Tables before media, whichever comes first in the file: moving the moov
  // box to the front changes no audio.
  for (auto* part : {&walk.tables, &walk.media, &walk.tags}) layout.spans.insert(layout.spans.end(), part->begin(), part->end());
  return true;
}

PayloadLayout LayoutOf(const FileBytes& file) {
  PayloadLayout layout;
  const uint64_t begin = SkipId3v2(file, 0, layout.spans);
  const auto leadingTags = layout.spans;
  // MP3 comes last because its test, a plausible 4-byte frame header, is the weakest; the others
  // look for a signature of at least four letters.
  for (auto reader : {FlacLayout, OggLayout, ChunkLayout, Mp4Layout, WavPackLayout, Mp3Layout}) {
    // Each reader starts from the leading tags alone, whatever the one before it added.
    layout.spans = leadingTags;
    if (reader(file, begin, layout)) return layout;
  }
  // The leading tags are dropped from the list too: the single span covers them, so any edit to
  // such a file shows as changed audio.
  return PayloadLayout{PayloadFormat::Whole, {{0, file.size(), false}}};
}

struct XxhStateFree {
  void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};
using XxhState = std::unique_ptr<XXH3_state_t, XxhStateFree>;

// Null when the allocation fails, which the caller has to check before hashing.
XxhState NewHashState() {
  XxhState state(XXH3_createState());
  if (state) XXH3_64bits_reset(state.get());
  return state;
}

std::optional<FileBytes> OpenBytes(const std::filesystem::path& path, std::string& reason) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (!fd || ::fstat(fd.get(), &info) != 0) {
    reason = "cannot read " + path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // Folders and devices can be opened as well, but have no meaningful size to lay out.
  if (!S_ISREG(info.st_mode)) {
    reason = path.string() + " is not a regular file";
    return std::nullopt;
  }
  return FileBytes(std::move(fd), static_cast<uint64_t>(info.st_size));
}

}  // namespace

std::optional<PayloadLayout> ReadPayloadLayout(const std::filesystem::path& path, std::string& reason) {
  const auto file = OpenBytes(path, reason);
  if (!file) return std::nullopt;
  return LayoutOf(*file);
}

// Only the spans' bytes are hashed, not their offsets or lengths, so audio that a longer tag
// pushes further back keeps its hash. Without any tag spans the tags hash is that of empty input,
// the same for all such files.
std::optional<ContentHashes> HashContent(const std::filesystem::path& path, std::string& reason) {
  const auto file = OpenBytes(path, reason);
  if (!file) return std::nullopt;
  const PayloadLayout layout = LayoutOf(*file);
  XxhState audio = NewHashState();
  XxhState tags = NewHashState();
  if (!audio || !tags) {
    reason = "out of memory";
    return std::nullopt;
  }
  ::posix_fadvise(file->fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // Reading in blocks of 1 MiB bounds the memory used: a span of 2.5 MiB takes three reads, the
  // last of half a block.
  constexpr size_t kBlock = 1 << 20;
  std::vector<uint8_t> buffer(kBlock);
  for (const PayloadSpan& span : layout.spans) {
    XXH3_state_t* state = span.tags ? tags.get() : audio.get();
    for (uint64_t done = 0; done < span.size;) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(kBlock, span.size - done));
      // The spans were checked against the size at opening, so a failure here means that the file
      // was cut short or a read failed; no partial hash is returned.
      if (!file->Read(span.offset + done, buffer.data(), count)) {
        reason = "cannot read " + path.string() + ": it changed while being read";
        return std::nullopt;
      }
      XXH3_64bits_update(state, buffer.data(), count);
      done += count;
    }
  }
  return ContentHashes{layout.format, XXH3_64bits_digest(audio.get()), XXH3_64bits_digest(tags.get())};
}

const char* PayloadFormatName(PayloadFormat format) {
  switch (format) {
    case PayloadFormat::Flac: return "FLAC";
    case PayloadFormat::Mp3: return "MP3";
    case PayloadFormat::Ogg: return "Ogg";
    case PayloadFormat::Mp4: return "MP4";
    case PayloadFormat::Wav: return "WAV";
    case PayloadFormat::Aiff: return "AIFF";
    case PayloadFormat::WavPack: return "WavPack";
    case PayloadFormat::Whole: return "whole file";
  }
  return "whole file";
}

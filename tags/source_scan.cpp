/*
 * Walks the tag structures of an audio file and decides what TagLib may see of them. ScanSource
 * picks the walker by the first twelve bytes: ScanId3 with its frame scanners, ScanFlac, or
 * ScanChunks, which calls ScanId3 for a tag it meets. They share one GuardedStream, which collects
 * the patches that hide data, and one SourceScan, which collects notices, repaired text and
 * offsets. The hiding works only for a reader that uses the same stream after the scan, or one
 * given the patches from TagGuardPatches. ParseVorbisComment stands apart and works on comment
 * data already in memory.
 */
#include "tags/source_scan.h"

#include <taglib/id3v2frame.h>
#include <taglib/tfilestream.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

#include "tags/tag_guard.h"
#include "tags/tag_limits.h"
#include "tags/taglib_support.h"

namespace {

using Bytes = TagLib::ByteVector;

constexpr unsigned kId3HeaderBytes = 10;
constexpr unsigned kFrameHeaderBytes = 10;
// Text frames are read whole to check their UTF-8 when no longer than this.
constexpr uint32_t kMaxCheckedTextBytes = 1u << 20;
// In the first byte of a FLAC block header the top bit marks the last block and the low seven hold
// the type: 0x84 is a comment block that ends the list.
constexpr uint8_t kFlacLastBlock = 0x80;
constexpr uint8_t kFlacPadding = 1;
constexpr uint8_t kFlacVorbisComment = 4;
constexpr uint8_t kFlacPicture = 6;
constexpr uint32_t kMaxBextBytes = 64 * 1024;

// May return fewer bytes than asked near the end of the file, so callers check the size before
// they index. Bytes patched earlier in the scan read as patched.
Bytes ReadAt(GuardedStream& stream, int64_t offset, unsigned length) {
  stream.seek(static_cast<long>(offset));
  return stream.readBlock(length);
}

uint32_t BigEndian(const Bytes& b, unsigned at) { return b.toUInt(at, 4, true); }
uint32_t LittleEndian(const Bytes& b, unsigned at) { return b.toUInt(at, 4, false); }

// Each byte carries seven bits: 00 00 02 01 is 2 * 128 + 1 = 257, where a plain number would be
// 513.
uint32_t SynchSafe(const Bytes& b, unsigned at) {
  uint32_t value = 0;
  for (unsigned i = 0; i < 4; ++i) value = value << 7 | (static_cast<unsigned char>(b[at + i]) & 0x7F);
  return value;
}

// ID3v2.4 frame sizes are synch-safe; TagLib, as many writers, reads one
// with a high bit set as a plain number.
uint32_t FrameSize(const Bytes& header, int major) {
  // In a 2.4 header 00 00 01 80 has a high bit set, so it is read as plain 384.
  const bool plain = major < 4 || std::any_of(header.begin() + 4, header.begin() + 8,
                                             [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
  return plain ? BigEndian(header, 4) : SynchSafe(header, 4);
}

// Drops the one zero that follows each FF: FF 00 E0 becomes FF E0, and FF 00 00 becomes FF 00. The
// result is no longer than the input, so one buffer of that size is enough.
Bytes Unsynchronised(const Bytes& data) {
  Bytes out;
  out.resize(data.size());
  unsigned n = 0;
  for (unsigned i = 0; i < data.size(); ++i) {
    out[n++] = data[i];
    if (static_cast<unsigned char>(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == 0) ++i;
  }
  out.resize(n);
  return out;
}

// The bytes zlib data expands to, counted no further than one past `limit`;
// it is inflated into a small buffer and thrown away as it goes.
uint64_t ExpandedSize(const Bytes& compressed, uint64_t limit) {
  z_stream zs{};
  // A failed start counts as too big, so the frame is hidden rather than passed on unmeasured.
  if (inflateInit(&zs) != Z_OK) return limit + 1;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  zs.avail_in = compressed.size();
  uint64_t produced = 0;
  unsigned char buffer[16384];
  int result = Z_OK;
  // Ends at the end of the stream, on damaged data, when the input runs out, or once past `limit`.
  // The last round can overshoot by up to a buffer, which the final min cuts back to limit + 1.
  while (result == Z_OK && produced <= limit) {
    zs.next_out = buffer;
    zs.avail_out = sizeof buffer;
    result = inflate(&zs, Z_NO_FLUSH);
    produced += sizeof buffer - zs.avail_out;
  }
  inflateEnd(&zs);
  return std::min(produced, limit + 1);
}

// All positions are file offsets. `end` is cut to the file's length, so a tag that claims more
// does not lead the frame walk past the file.
struct Id3Tag {
  int64_t offset = 0;
  int major = 0;
  bool unsynchronised = false;
  int64_t framesStart = 0, end = 0;
};

// `offset` is where the ten-byte header starts, and `size` does not count that header.
// `lengthGiven` means four bytes with the expanded length stand before the data.
struct Frame {
  int64_t offset = 0;
  Bytes header;
  uint32_t size = 0;
  bool compressed = false, encrypted = false, unsynchronised = false, lengthGiven = false;
};

// The second flag byte has a different layout in 2.3 and 2.4, and Hide must use the same bits as
// here. A 2.3 frame has no unsynchronisation flag of its own; there it applies to the tag as a
// whole. Its compressed frames always give the expanded length.
Frame ParseFrameHeader(const Id3Tag& tag, int64_t offset, const Bytes& header) {
  Frame f{offset, header, FrameSize(header, tag.major)};
  const auto flags = static_cast<unsigned char>(header[9]);
  if (tag.major == 4) {
    f.compressed = flags & 0x08, f.encrypted = flags & 0x04, f.lengthGiven = flags & 0x01;
    f.unsynchronised = tag.unsynchronised || (flags & 0x02);
  } else {
    f.compressed = flags & 0x80, f.encrypted = flags & 0x40, f.lengthGiven = f.compressed;
  }
  return f;
}

// Padding after the last frame is zeros, which fail this test and so end the walk. The header must
// hold at least four bytes.
bool ValidFrameId(const Bytes& header) {
  return std::all_of(header.begin(), header.begin() + 4,
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The frame's data as TagLib would hand it to the frame's parser.
Bytes FrameBody(GuardedStream& stream, const Frame& f) {
  // The stated expanded length is skipped and not relied on: ExpandedSize counts what really comes
  // out.
  const unsigned skip = f.lengthGiven ? 4 : 0;
  if (f.size <= skip) return {};
  Bytes body = ReadAt(stream, f.offset + kFrameHeaderBytes + skip, f.size - skip);
  return f.unsynchronised ? Unsynchronised(body) : body;
}

// TagLib skips a frame marked encrypted, whatever it holds.
void Hide(GuardedStream& stream, const Id3Tag& tag, const Frame& f) {
  // Sets one bit and keeps the others: 2.4 flags of 08 read as 0C, 2.3 flags of 80 as C0. The
  // frame's size is untouched, so TagLib still finds the next frame.
  const auto flags = static_cast<uint8_t>(f.header[9]);
  stream.Patch(f.offset + 9, static_cast<uint8_t>(flags | (tag.major == 4 ? 0x04 : 0x40)));
}

// The bytes TagLib would hold for the frame's data: for a compressed frame
// what it expands to, more than MaxExpandedBytes when it goes past that.
uint64_t ExpandedFrameBytes(GuardedStream& stream, const Frame& f) {
  if (!f.compressed || f.encrypted) return f.size;
  // Too big to read in for a test; one past the limit makes HideFrame count it among the bombs.
  if (f.size > kMaxFlacBlockBytes) return MaxExpandedBytes(f.size) + 1;
  return ExpandedSize(FrameBody(stream, f), MaxExpandedBytes(f.size));
}

// TagLib's names of frames as property keys (protected in TagLib).
struct FrameKeys : TagLib::ID3v2::Frame {
  using TagLib::ID3v2::Frame::frameIDToKey;
  using TagLib::ID3v2::Frame::txxxToKey;
};

// A UTF-8 text frame whose text is broken: its values, repaired.
bool RepairText(GuardedStream& stream, const Frame& f, SourceScan& scan) {
  const Bytes body = FrameBody(stream, f);
  if (body.size() < 2 || body[0] != 3) return false;  // 3: UTF-8
  const std::string text(body.data() + 1, body.size() - 1);
  bool broken = false;
  // This pass only finds out whether anything is broken. The repair is done value by value below,
  // after the split at the zeros.
  RepairUtf8(text, broken);
  if (!broken) return false;
  std::vector<std::string> values;
  size_t start = 0;
  // "A", zero, "B" gives two values. A closing zero gives an empty last value, since `start` may
  // equal the size, and the loop after this one removes it.
  while (start <= text.size()) {
    const size_t stop = std::min(text.find('\0', start), text.size());
    bool ignored = false;
    values.push_back(RepairUtf8(text.substr(start, stop - start), ignored));
    start = stop + 1;
  }
  while (!values.empty() && values.back().empty()) values.pop_back();
  const Bytes id = f.header.mid(0, 4);
  std::string key;
  if (id == "TXXX") {
    // The first string of a TXXX frame is its description, which names the key; the rest are the
    // values.
    if (values.empty()) return false;
    key = tag_support::Utf8(FrameKeys::txxxToKey(tag_support::FromUtf8(values.front())));
    values.erase(values.begin());
  } else {
    key = tag_support::Utf8(FrameKeys::frameIDToKey(id));
  }
  // No property key to file the values under, so the frame stays visible to TagLib.
  if (key.empty()) return false;
  // Appended, not assigned, because several frames can map to one key.
  auto& kept = scan.repaired[key];
  kept.insert(kept.end(), values.begin(), values.end());
  scan.notices.push_back("invalid UTF-8 in " + key + " replaced by U+FFFD");
  return true;
}

// What the frames of one tag may still take, and what was left out.
struct FrameBudget {
  // Kept frames: `values` counts each frame that is not a picture once, however many strings it
  // holds.
  size_t values = 0, pictures = 0;
  uint64_t bytes = 0;
  // Frames left out, by reason, for the notices of SayLeftOut.
  size_t bombs = 0, pastCount = 0, pastBytes = 0, picturesLeft = 0;
  uint64_t pictureBytesLeft = 0;
};

// Whether a frame whose data takes `bytes` stays within the row's limits;
// the budget counts it either way.
bool WithinBudget(const Frame& f, uint64_t bytes, FrameBudget& budget) {
  const bool picture = f.header.startsWith("APIC");
  const bool fits = budget.bytes + bytes <= kMaxRowTagBytes;
  // A picture left out does not use up the budget, so a smaller one further on may still be kept.
  if (picture && (bytes > kMaxFlacBlockBytes || budget.pictures >= kMaxPictures || !fits)) {
    ++budget.picturesLeft;
    budget.pictureBytesLeft += bytes;
    return false;
  }
  if (!picture && !fits) return ++budget.pastBytes, false;
  ++(picture ? budget.pictures : budget.values);
  budget.bytes += bytes;
  return true;
}

// Gives one notice per reason with a total, so that a tag with thousands of surplus frames does
// not yield thousands of notices.
void SayLeftOut(const FrameBudget& budget, SourceScan& scan) {
  const auto frames = [](size_t n) { return std::to_string(n) + (n == 1 ? " ID3v2 frame" : " ID3v2 frames"); };
  if (budget.bombs != 0)
    scan.notices.push_back(std::to_string(budget.bombs) +
                           (budget.bombs == 1 ? " compressed frame" : " compressed frames") +
                           " left out: it would expand past " + ByteSize(kMaxFlacBlockBytes + 1) +
                           " or to more than " + std::to_string(kMaxExpansionRatio) + " times its size");
  if (budget.picturesLeft != 0)
    scan.notices.push_back(std::to_string(budget.picturesLeft) +
                           (budget.picturesLeft == 1 ? " picture" : " pictures") + " (" +
                           ByteSize(budget.pictureBytesLeft) + ") left out: a picture may take at most 16 MiB, " +
                           "a file's tags at most " + std::to_string(kMaxPictures) + " pictures and " +
                           ByteSize(kMaxRowTagBytes));
  if (budget.pastCount != 0)
    scan.notices.push_back(frames(budget.pastCount) + " left out: a file's tags may hold at most " +
                           std::to_string(kMaxTagValues) + " values");
  if (budget.pastBytes != 0)
    scan.notices.push_back(frames(budget.pastBytes) + " left out: the tags of a file may take at most " +
                           ByteSize(kMaxRowTagBytes));
}

// Hides from TagLib each frame past the limits, and each text frame whose
// broken UTF-8 this repairs.
bool HideFrame(GuardedStream& stream, const Frame& f, FrameBudget& budget, SourceScan& scan) {
  // Tested first, so that frames past the count are neither read nor inflated. Pictures have their
  // own count in WithinBudget.
  if (!f.header.startsWith("APIC") && budget.values >= kMaxTagValues) return ++budget.pastCount, true;
  const uint64_t bytes = ExpandedFrameBytes(stream, f);
  // An encrypted frame is skipped by TagLib in any case and is counted at its stored size.
  if (f.compressed && !f.encrypted && bytes > MaxExpandedBytes(f.size)) return ++budget.bombs, true;
  if (!WithinBudget(f, bytes, budget)) return true;
  // Reached only by frames within the limits. True after a repair: the values are then in
  // scan.repaired, and TagLib must not add the broken ones as well.
  return !f.compressed && !f.encrypted && f.header[0] == 'T' && f.size <= kMaxCheckedTextBytes &&
         RepairText(stream, f, scan);
}

void ScanFrames(GuardedStream& stream, const Id3Tag& tag, SourceScan& scan) {
  FrameBudget budget;
  for (int64_t pos = tag.framesStart; pos + kFrameHeaderBytes <= tag.end;) {
    const Bytes header = ReadAt(stream, pos, kFrameHeaderBytes);
    if (header.size() != kFrameHeaderBytes || !ValidFrameId(header)) break;
    const Frame f = ParseFrameHeader(tag, pos, header);
    // An empty frame, or one that runs past the tag, ends the walk, as no later position can be
    // relied on. Frames seen so far keep their patches, and the notices are still given.
    if (f.size == 0 || pos + kFrameHeaderBytes + f.size > tag.end) break;
    if (HideFrame(stream, f, budget, scan)) Hide(stream, tag, f);
    pos += kFrameHeaderBytes + f.size;
  }
  SayLeftOut(budget, scan);
}

// A tag whose frames TagLib reads only after taking the unsynchronisation
// out of the whole tag (ID3v2.3): the frames do not sit where they sit in
// the file, so a frame that would expand without bound hides the tag.
void ScanUnsynchronisedTag(GuardedStream& stream, const Id3Tag& tag, SourceScan& scan) {
  const Bytes raw = ReadAt(stream, tag.framesStart, static_cast<unsigned>(tag.end - tag.framesStart));
  const Bytes data = Unsynchronised(raw);
  for (unsigned pos = 0; pos + kFrameHeaderBytes <= data.size();) {
    const Bytes header = data.mid(pos, kFrameHeaderBytes);
    // Positions here index the cleaned copy, not the file.
    if (!ValidFrameId(header)) break;
    const Frame f = ParseFrameHeader(tag, pos, header);
    if (f.size == 0 || pos + kFrameHeaderBytes + f.size > data.size()) break;
    if (f.compressed && !f.encrypted &&
        (f.size > kMaxFlacBlockBytes ||
         ExpandedSize(data.mid(pos + 14, f.size - 4), MaxExpandedBytes(f.size)) > MaxExpandedBytes(f.size))) {
      stream.Patch(tag.offset, 'X');  // no "ID3" there, no tag
      scan.notices.push_back("the ID3v2 tag left out: a compressed frame in it would expand past " +
                             ByteSize(kMaxFlacBlockBytes + 1));
      // With the whole tag hidden, its remaining frames no longer matter.
      return;
    }
    pos += kFrameHeaderBytes + f.size;
  }
}

// The ID3v2 tag at `offset`; returns where it ends, or -1 when none is there.
int64_t ScanId3(GuardedStream& stream, int64_t offset, SourceScan& scan) {
  const Bytes header = ReadAt(stream, offset, kId3HeaderBytes);
  if (header.size() != kId3HeaderBytes || !header.startsWith("ID3")) return -1;
  Id3Tag tag{offset, static_cast<unsigned char>(header[3])};
  const auto flags = static_cast<unsigned char>(header[5]);
  tag.unsynchronised = flags & 0x80;
  tag.framesStart = offset + kId3HeaderBytes;
  // Two ends: `tag.end` is bounded by the file and limits the frame walk, while `tagEnd` follows
  // the stated size and tells the caller where to go on. With a tag at 0 and a stated size of 257,
  // `tagEnd` is 267, or 277 when a 2.4 tag has a footer.
  tag.end = std::min<int64_t>(tag.framesStart + SynchSafe(header, 6), stream.length());
  const int64_t tagEnd = tag.framesStart + SynchSafe(header, 6) + ((tag.major == 4 && (flags & 0x10)) ? 10 : 0);
  if (tag.major < 3 || tag.major > 4) return tagEnd;  // ID3v2.2 frames are never compressed
  if (flags & 0x40) {  // an extended header
    const Bytes size = ReadAt(stream, tag.framesStart, 4);
    if (size.size() != 4) return tagEnd;
    // The 2.4 size counts its own four bytes, the 2.3 size does not: a 2.3 value of 6 moves the
    // start by 10.
    tag.framesStart += tag.major == 4 ? SynchSafe(size, 0) : 4 + BigEndian(size, 0);
  }
  // In 2.4 the frame sizes match the bytes in the file, and FrameBody undoes the unsynchronisation
  // frame by frame, so ScanFrames can patch in place.
  if (tag.major == 3 && tag.unsynchronised)
    ScanUnsynchronisedTag(stream, tag, scan);
  else
    ScanFrames(stream, tag, scan);
  // Returned for a hidden tag too, so that ScanSource can still look for FLAC data behind it.
  return tagEnd;
}

// A Vorbis comment list of more values than a row carries reads as holding
// only as many: every reader stops there.
void CapCommentCount(GuardedStream& stream, int64_t offset, uint32_t length, SourceScan& scan) {
  const Bytes vendor = ReadAt(stream, offset, 4);
  // The layout is vendor length, vendor, count, so eight bytes are the least. Testing `length`
  // first keeps length - 8 from wrapping round.
  if (vendor.size() != 4 || length < 8 || LittleEndian(vendor, 0) > length - 8) return;
  const int64_t countAt = offset + 4 + LittleEndian(vendor, 0);
  const Bytes count = ReadAt(stream, countAt, 4);
  if (count.size() != 4 || LittleEndian(count, 0) <= kMaxTagValues) return;
  // Lowest byte first, as the count is stored: 1000 would be written E8 03 00 00. `count` was read
  // before and still holds the file's own number for the notice.
  for (int i = 0; i < 4; ++i) stream.Patch(countAt + i, static_cast<uint8_t>(kMaxTagValues >> (8 * i)));
  scan.notices.push_back(std::to_string(LittleEndian(count, 0) - kMaxTagValues) +
                         " values left out: a file's tags may hold at most " + std::to_string(kMaxTagValues) +
                         " values");
}

// Kept and dropped pictures are tallied apart; only the kept ones use up the limits.
struct FlacBudget {
  size_t pictures = 0, dropped = 0;
  uint64_t bytes = 0, droppedBytes = 0;
};

// Picture blocks past the count or the bytes a row may carry read as
// padding: TagLib then keeps none of their data.
void ScanFlac(GuardedStream& stream, int64_t pos, SourceScan& scan) {
  FlacBudget budget;
  for (bool last = false; !last;) {
    const Bytes header = ReadAt(stream, pos, 4);
    if (header.size() != 4) break;
    const auto first = static_cast<uint8_t>(header[0]);
    last = first & kFlacLastBlock;
    const uint32_t length = header.toUInt(1, 3, true);
    const uint8_t type = first & ~kFlacLastBlock;
    // Only the first comment block is recorded and capped.
    if (type == kFlacVorbisComment && scan.flacCommentOffset < 0) {
      scan.flacCommentOffset = pos + 4;
      scan.flacCommentBytes = length;
      CapCommentCount(stream, pos + 4, length, scan);
    } else if (type == kFlacPicture) {
      if (budget.pictures < kMaxPictures && budget.bytes + length <= kMaxRowTagBytes) {
        ++budget.pictures;
        budget.bytes += length;
      } else {
        // Keeps the last-block bit, without which a reader would run on into the audio: 86 becomes
        // 81. The length stays as it is, so the padding covers just the picture's bytes.
        stream.Patch(pos, static_cast<uint8_t>((first & kFlacLastBlock) | kFlacPadding));
        ++budget.dropped;
        budget.droppedBytes += length;
      }
    }
    pos += 4 + static_cast<int64_t>(length);
  }
  if (budget.dropped != 0)
    scan.notices.push_back(std::to_string(budget.dropped) + (budget.dropped == 1 ? " picture" : " pictures") + " (" +
                           ByteSize(budget.droppedBytes) + ") left out: a file's tags may hold at most " +
                           std::to_string(kMaxPictures) + " pictures and take at most " +
                           ByteSize(kMaxRowTagBytes));
}

std::string FixedText(const Bytes& data, unsigned offset, unsigned length) {
  std::string text(data.data() + offset, std::min(length, data.size() - std::min(offset, data.size())));
  // Cuts at the first zero; when there is none, find gives npos and min keeps the full length.
  text.resize(std::min(text.size(), text.find('\0')));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void ReadBext(GuardedStream& stream, int64_t offset, uint32_t size, SourceScan& scan) {
  // The chunk size comes from the file, so the read is capped; the fields used here all lie within
  // the first 338 bytes.
  const Bytes data = ReadAt(stream, offset, std::min(size, kMaxBextBytes));
  if (data.size() < 338) return;  // up to and with the origination time
  bool ignored = false;
  // Description (256), Originator (32), OriginatorReference (32),
  // OriginationDate (10, "yyyy-mm-dd"), OriginationTime (8), ...; ASCII.
  scan.bext.description = RepairUtf8(FixedText(data, 0, 256), ignored);
  // 256 + 32 = 288 is where the originator's reference starts. It is not taken, so the date
  // follows at 320 and the time at 330.
  scan.bext.originator = RepairUtf8(FixedText(data, 256, 32), ignored);
  scan.bext.date = RepairUtf8(FixedText(data, 320, 10), ignored);
  scan.bext.time = RepairUtf8(FixedText(data, 330, 8), ignored);
}

// RIFF chunks (WAV, little-endian sizes) or IFF ones (AIFF, big-endian),
// walked to the end of the file even where the RIFF size says less.
void ScanChunks(GuardedStream& stream, bool bigEndian, SourceScan& scan) {
  const int64_t length = stream.length();
  // Past the form's id, its size and its type, four bytes each.
  int64_t pos = 12;
  while (pos + 8 <= length) {
    const Bytes header = ReadAt(stream, pos, 8);
    // The fourth byte tells the two cases apart: a version number for a bare tag, a space in the
    // chunk id "ID3 ".
    if (header.startsWith("ID3") && header[3] >= 2 && header[3] <= 4) {  // a tag after the chunks, not in one
      if (scan.id3Offset < 0 && ScanId3(stream, pos, scan) >= 0) scan.id3Offset = pos;
      return;
    }
    const uint32_t size = bigEndian ? BigEndian(header, 4) : LittleEndian(header, 4);
    const Bytes id = header.mid(0, 4);
    if ((id == "ID3 " || id == "id3 ") && scan.id3Offset < 0) {
      if (ScanId3(stream, pos + 8, scan) >= 0) scan.id3Offset = pos + 8;
    } else if (id == "bext" && !bigEndian) {
      ReadBext(stream, pos + 8, size, scan);
    }
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14. Each step is at
    // least 8, so the walk comes to an end.
    pos += 8 + static_cast<int64_t>(size) + (size & 1);
  }
}

}  // namespace

SourceScan ScanSource(GuardedStream& stream) {
  SourceScan scan;
  const Bytes start = ReadAt(stream, 0, 12);
  if (start.startsWith("ID3")) {
    const int64_t end = ScanId3(stream, 0, scan);
    // Some FLAC files carry an ID3v2 tag in front; the block list then starts after the tag and
    // the marker.
    if (end > 0 && ReadAt(stream, end, 4) == "fLaC") ScanFlac(stream, end + 4, scan);
  } else if (start.startsWith("fLaC")) {
    ScanFlac(stream, 4, scan);
  } else if (start.startsWith("RIFF") && start.mid(8, 4) == "WAVE") {
    ScanChunks(stream, false, scan);
  } else if (start.startsWith("FORM") && (start.mid(8, 4) == "AIFF" || start.mid(8, 4) == "AIFC")) {
    ScanChunks(stream, true, scan);
  }
  // The scan moved the shared position, so it is put back at the start for the next reader.
  stream.seek(0);
  return scan;
}

bool ParseVorbisComment(const std::string& data, TagRecord& record) {
  const auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(data[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(data[at + 3])) << 24;
  };
  if (data.size() < 8) return false;
  // With a vendor string of 5 bytes the count is at 9 and the first field's length at 13.
  size_t pos = 4 + static_cast<size_t>(le32(0));  // past the vendor string
  if (pos + 4 > data.size()) return false;
  const uint32_t count = le32(pos);
  pos += 4;
  std::vector<std::string> broken;
  // `count` is not used to reserve memory; a number larger than the data holds ends in false.
  // Fields read before that stay in `record`, but their repair notices are not added.
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + 4 > data.size()) return false;
    const size_t length = le32(pos);
    pos += 4;
    // `pos` is at most the data's size here, so the subtraction cannot wrap.
    if (length > data.size() - pos) return false;
    const std::string_view field(data.data() + pos, length);
    pos += length;
    const size_t equals = field.find('=');
    // An entry with no "=" or with nothing before it has no key; it is passed over and does not
    // fail the list.
    if (equals == 0 || equals == std::string_view::npos) continue;
    const std::string key = tag_support::Upper(std::string(field.substr(0, equals)));
    if (key == "METADATA_BLOCK_PICTURE" || key == "COVERART") continue;
    bool repaired = false;
    std::string value = RepairUtf8(std::string(field.substr(equals + 1)), repaired);
    if (repaired) broken.push_back(key);
    record.fields[key].push_back(std::move(value));
  }
  std::sort(broken.begin(), broken.end());
  // unique drops only neighbours, hence the sort; a key with several broken values gets one
  // notice.
  broken.erase(std::unique(broken.begin(), broken.end()), broken.end());
  for (const std::string& key : broken) record.notices.push_back("invalid UTF-8 in " + key + " replaced by U+FFFD");
  return true;
}

// Runs the scan on a stream of its own and keeps only the patches, in order of offset; the notices
// are dropped. A file that cannot be opened gives an empty list, just like one that needs no
// patches.
std::vector<BytePatch> TagGuardPatches(const std::filesystem::path& path) {
  TagLib::FileStream file(path.c_str(), true);
  if (!file.isOpen()) return {};
  GuardedStream stream(file);
  ScanSource(stream);
  std::vector<BytePatch> patches;
  for (const auto& [offset, value] : stream.Patches()) patches.push_back({offset, value});
  return patches;
}

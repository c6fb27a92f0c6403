// The Ogg Vorbis, FLAC and CD track file readers: fields taken from exact
// bytes, real encoder output, and files cut or damaged anywhere.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "probe/file_entry.h"
#include "probe/header_readers.h"
#include "support/probe_sources.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;

// Appends the lowest `bytes` bytes of `value`, least significant first: 44100 in four bytes
// becomes 44 AC 00 00. The Ogg builders below rely on this order for their numeric fields. `bytes`
// may be at most 8, since shifting a 64-bit value by 64 is undefined.
void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One Ogg page holding `payload` as a single packet (CRC left 0: the reader
// does not check it).
std::vector<uint8_t> OggPage(uint8_t headerType, int64_t granule, uint32_t sequence,
                             const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> page{'O', 'g', 'g', 'S', 0, headerType};
  // The cast turns granule -1 into eight FF bytes, the mark of a page on which no packet ends.
  PutLe(page, static_cast<uint64_t>(granule), 8);
  PutLe(page, 0x1234, 4);  // serial
  PutLe(page, sequence, 4);
  PutLe(page, 0, 4);  // CRC
  size_t rest = payload.size();
  std::vector<uint8_t> lacing;
  // A packet's length is a run of 255s closed by a value below 255. A payload of 300 bytes gives
  // 255, 45; one of exactly 255 bytes gives 255, 0, because without the closing 0 the packet would
  // run on into the next page.
  while (rest >= 255) {
    lacing.push_back(255);
    rest -= 255;
  }
  lacing.push_back(static_cast<uint8_t>(rest));
  // The count has one byte, so a payload may hold at most 65,024 bytes (254 full segments and one
  // of 254); a longer one would wrap it.
  page.push_back(static_cast<uint8_t>(lacing.size()));
  page.insert(page.end(), lacing.begin(), lacing.end());
  page.insert(page.end(), payload.begin(), payload.end());
  return page;
}

// The identification packet: type 1, "vorbis", version, channels, rate,
// three bit rates, block sizes, framing.
std::vector<uint8_t> IdentificationPacket(uint8_t channels, uint32_t rate) {
  // Channels lie at offset 11 of this 30-byte packet and the rate at 12 to 15. On its page the
  // packet follows 27 header bytes and one lacing byte, so in the file they are at byte 39 and
  // bytes 40 to 43. Tests below count on these positions.
  std::vector<uint8_t> packet{1, 'v', 'o', 'r', 'b', 'i', 's'};
  PutLe(packet, 0, 4);
  packet.push_back(channels);
  PutLe(packet, rate, 4);
  PutLe(packet, 0, 4);
  PutLe(packet, 128000, 4);
  PutLe(packet, 0, 4);
  packet.push_back(0xB8);
  packet.push_back(1);
  return packet;
}

// Builds a 58-byte identification page (type 2, start of stream), then one 329-byte page of filler
// for each granule. The comment and setup headers are left out, so the result suits a reader of
// headers and granules, not a decoder.
std::vector<uint8_t> OggFile(uint8_t channels, uint32_t rate, std::vector<int64_t> granules) {
  std::vector<uint8_t> bytes = OggPage(2, 0, 0, IdentificationPacket(channels, rate));
  uint32_t sequence = 1;
  for (int64_t granule : granules) {
    const auto page = OggPage(0, granule, sequence++, std::vector<uint8_t>(300, 0x55));
    bytes.insert(bytes.end(), page.begin(), page.end());
  }
  return bytes;
}


// The duration is the last granule other than -1, divided by the rate: 66150 / 22050 gives 3
// seconds although two -1 pages follow. Without a usable granule or rate the file is refused.
TEST(VorbisHeader, DurationFromTheLastPageThatEndsAPacket) {
  fixture::TempDir dir;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    double duration;  // 0: not recognised
  } cases[] = {
      {"last granule ten seconds of 44100 Hz", OggFile(2, 44100, {44100, 441000}), 10.0},
      {"a last page with granule -1 is passed over", OggFile(1, 22050, {22050, 66150, -1, -1}), 3.0},
      {"only the identification page", OggFile(2, 44100, {}), 0.0},
      {"a rate of 0 gives no duration", OggFile(2, 0, {44100}), 0.0},
      {"no page carries a granule", OggFile(2, 44100, {-1, -1}), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fixture::WriteBytes(dir / "x.ogg", c.bytes));
    FileEntry entry;
    entry.path = dir / "x.ogg";
    EXPECT_EQ(ReadVorbisHeader(entry), c.duration > 0.0);
    EXPECT_DOUBLE_EQ(entry.duration, c.duration);
    // Size and channel count are expected for refused files too, so filled fields don't mean
    // success; the return value and the decoder do.
    EXPECT_EQ(entry.fileSize, c.bytes.size());
    EXPECT_EQ(entry.channels, c.bytes[39]);
    if (c.duration > 0.0) {
      EXPECT_EQ(entry.decoder, SourceDecoder::Vorbis);
      // The rate is the average over the whole file, not the 128000 stated in the header. The
      // first case has 58 + 2 * 329 = 716 bytes, and 716 * 8 / 10 is cut to 572.
      EXPECT_EQ(entry.bitRate, static_cast<uint32_t>(c.bytes.size() * 8 / c.duration));
    } else {
      EXPECT_EQ(entry.decoder, SourceDecoder::None);
    }
  }
}

TEST(VorbisHeader, FindsTheLastPageBeyondTheFirstBlock) {
  // A file of several hundred kilobytes: the last granule is far from the
  // start, and the granule -1 pages in front of the end span a block border.
  std::vector<int64_t> granules;
  for (int i = 1; i <= 1500; ++i) granules.push_back(i * 1000);
  // These pages take 300 * 329 = 98,700 bytes, more than a 64 KiB block, so looking through only
  // the last block would find no time at all. The answer is the granule in front of them:
  // 1,500,000 / 48000 = 31.25 seconds.
  for (int i = 0; i < 300; ++i) granules.push_back(-1);
  const auto bytes = OggFile(2, 48000, granules);
  ASSERT_GT(bytes.size(), 3u * 64 * 1024);
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::WriteBytes(dir / "long.ogg", bytes));
  FileEntry entry;
    entry.path = dir / "long.ogg";
  ASSERT_TRUE(ReadVorbisHeader(entry));
  EXPECT_DOUBLE_EQ(entry.duration, 1'500'000 / 48000.0);
  EXPECT_EQ(entry.sampleRate, 48000u);
}

TEST(VorbisHeader, RealEncoderOutput) {
  fixture::TempDir dir;
  std::string error;
  ASSERT_TRUE(fixture::MakeSource(fixture::SourceKind::Ogg, dir / "real.ogg", 2.5, &error)) << error;
  FileEntry entry;
    entry.path = dir / "real.ogg";
  ASSERT_TRUE(ReadVorbisHeader(entry));
  // 2.5 seconds are 110,250 samples. The tight tolerance requires the exact final granule, not a
  // length rounded to whole blocks.
  EXPECT_NEAR(entry.duration, 2.5, 1e-9);
  EXPECT_EQ(entry.sampleRate, 44100u);
  EXPECT_EQ(entry.channels, 2u);
  EXPECT_EQ(entry.fileSize, fs::file_size(dir / "real.ogg"));
}

TEST(VorbisHeader, ImpossibleValuesAreRefused) {
  fixture::TempDir dir;
  const struct {
    uint8_t channels;
    uint32_t rate;
  } cases[] = {{0, 44100}, {2, 0}, {2, 800000}, {2, 305209346}};
  for (const auto& c : cases) {
    // The last granule is a good one, so only the channels or the rate can cause the refusal:
    // 44100 / 800000 would still give a positive duration of about 0.055 seconds.
    ASSERT_TRUE(fixture::WriteBytes(dir / "x.ogg", OggFile(c.channels, c.rate, {0, 44100})));
    FileEntry entry;
    entry.path = dir / "x.ogg";
    EXPECT_FALSE(ReadVorbisHeader(entry)) << int{c.channels} << " " << c.rate;
    EXPECT_EQ(entry.decoder, SourceDecoder::None);
  }
}

TEST(VorbisHeader, CutAndDamagedFiles) {
  fixture::TempDir dir;
  ASSERT_TRUE(fixture::MakeSource(fixture::SourceKind::Ogg, dir / "real.ogg", 1.0));
  const std::vector<uint8_t> real = fixture::ReadBytes(dir / "real.ogg");
  std::vector<size_t> lengths;
  // Each length below 200 is tried because the identification fields lie there; after that, steps
  // of 331 bytes sample cuts in the rest of the file.
  for (size_t n = 0; n < 200; ++n) lengths.push_back(n);
  for (size_t n = 200; n < real.size(); n += 331) lengths.push_back(n);
  for (size_t n : lengths) {
    ASSERT_TRUE(fixture::WriteBytes(dir / "cut.ogg", std::vector<uint8_t>(real.begin(), real.begin() + n)));
    FileEntry entry;
    entry.path = dir / "cut.ogg";
    const bool recognised = ReadVorbisHeader(entry);
    EXPECT_EQ(entry.fileSize, n);
    // A cut file is timed by its last complete page, never longer.
    if (recognised) {
      EXPECT_LE(entry.duration, 1.0 + 1e-9) << n;
    }
    // The sample rate ends at byte 43, so a shorter file can't hold all of it.
    if (n < 44) {
      EXPECT_FALSE(recognised) << n;
    }
  }
  for (size_t at = 0; at < real.size(); at += 97) {
    std::vector<uint8_t> bytes = real;
    // Flipping all eight bits makes sure that the byte changes, whatever it was.
    bytes[at] ^= 0xFF;
    ASSERT_TRUE(fixture::WriteBytes(dir / "bad.ogg", bytes));
    FileEntry entry;
    entry.path = dir / "bad.ogg";
    // The result is ignored, since damage outside the fields the reader uses may leave the file
    // recognisable. Either way the duration must be a finite number and not negative.
    ReadVorbisHeader(entry);
    EXPECT_TRUE(std::isfinite(entry.duration) && entry.duration >= 0.0) << at;
  }
}

// The four bytes pack 20 bits of rate, 3 of channels less one and 5 of sample width less one. In
// 0A C4 42 F0 the rate is 0x0AC44 = 44100; the next nibble, 0010, gives 1 + 1 channels and the
// width's top bit 0; the F completes 15 + 1 = 16 bits.
std::vector<uint8_t> FlacPrefix(uint8_t b18, uint8_t b19, uint8_t b20, uint8_t b21) {
  std::vector<uint8_t> bytes{'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  bytes.resize(64, 0);
  bytes[18] = b18;
  bytes[19] = b19;
  bytes[20] = b20;
  bytes[21] = b21;
  return bytes;
}

TEST(FlacHeader, StreamInfoFields) {
  fixture::TempDir dir;
  // The tag's size field says 10, not counting its own 10-byte header, so the signature starts at
  // byte 20.
  std::vector<uint8_t> tagged{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10};
  tagged.resize(20, 0);
  const auto plain = FlacPrefix(0x0A, 0xC4, 0x42, 0xF0);
  tagged.insert(tagged.end(), plain.begin(), plain.end());
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool recognised;
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
  } cases[] = {
      {"CD audio", plain, true, 44100, 2, 16},
      {"eight channels", FlacPrefix(0x0A, 0xC4, 0x4E, 0xF0), true, 44100, 8, 16},
      {"96 kHz 24-bit", FlacPrefix(0x17, 0x70, 0x03, 0x70), true, 96000, 2, 24},
      {"an ID3v2 tag in front of the signature", tagged, true, 44100, 2, 16},
      // Values no stream has are refused, not listed.
      {"rate 0", FlacPrefix(0x00, 0x00, 0x02, 0xF0), false, 0, 0, 0},
      {"rate above 768 kHz", FlacPrefix(0xFF, 0xFF, 0xF2, 0xF0), false, 0, 0, 0},
      {"shorter than 64 bytes", std::vector<uint8_t>(plain.begin(), plain.begin() + 63), false, 0, 0, 0},
      {"empty", {}, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fixture::WriteBytes(dir / "x.flac", c.bytes));
    FileEntry entry;
    entry.path = dir / "x.flac";
    entry.decoder = SourceDecoder::Vorbis;  // the reader starts from None
    EXPECT_EQ(ReadFlacHeader(entry), c.recognised);
    EXPECT_EQ(entry.decoder, c.recognised ? SourceDecoder::MediaLayer : SourceDecoder::None);
    // Unlike the Vorbis reader, this one is expected to leave the channels at 0 on refusal: the
    // "rate 0" bytes do encode two channels.
    EXPECT_EQ(entry.sampleRate, c.rate);
    EXPECT_EQ(entry.channels, c.channels);
    EXPECT_EQ(entry.bitsPerSample, c.bits);
    EXPECT_EQ(entry.fileSize, c.bytes.size());
  }
}

TEST(FlacHeader, RealEncoderOutput) {
  fixture::TempDir dir;
  std::string error;
  ASSERT_TRUE(fixture::MakeSource(fixture::SourceKind::Flac, dir / "real.flac", 0.5, &error)) << error;
  FileEntry entry;
    entry.path = dir / "real.flac";
  ASSERT_TRUE(ReadFlacHeader(entry));
  EXPECT_EQ(entry.sampleRate, 44100u);
  EXPECT_EQ(entry.channels, 2u);
  EXPECT_EQ(entry.bitsPerSample, 16u);
}

std::vector<uint8_t> CdTrack(uint8_t startMin, uint8_t startSec, uint8_t startFrame, uint8_t lenMin,
                             uint8_t lenSec, uint8_t lenFrame) {
  std::vector<uint8_t> bytes{'R', 'I', 'F', 'F', 36, 0, 0, 0, 'C', 'D', 'D', 'A'};
  bytes.resize(36, 0);
  // Both times are stored frame first, then second, then minute, the reverse of the parameter
  // order. They start at byte 36 and end the file at 44 bytes.
  bytes.insert(bytes.end(), {startFrame, startSec, startMin, 0, lenFrame, lenSec, lenMin, 0});
  return bytes;
}

// A second has 75 sectors and a minute 4500. The start sector is the address less 150, so 0:02:00
// is sector 0 and 1:00:00 is 4500 - 150 = 4350. Nothing is taken off the length. Seconds and
// frames of 255 are computed as they stand, not refused.
TEST(CdTrackFile, StartSectorAndLength) {
  fixture::TempDir dir;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool recognised;
    int32_t startSector;
    double duration;
  } cases[] = {
      {"first track", CdTrack(0, 2, 0, 3, 20, 10), true, 0, (3 * 4500 + 20 * 75 + 10) / 75.0},
      {"starting at one minute", CdTrack(1, 0, 0, 0, 1, 0), true, 4350, 1.0},
      {"the largest address", CdTrack(255, 255, 255, 255, 255, 255), true,
       255 + 255 * 75 + 255 * 4500 - 150, (255 * 4500 + 255 * 75 + 255) / 75.0},
      {"a WAV file", [] { auto b = CdTrack(0, 2, 0, 1, 0, 0); b[8] = 'W'; return b; }(), false, 0, 0.0},
      {"43 bytes", [] { auto b = CdTrack(0, 2, 0, 1, 0, 0); b.pop_back(); return b; }(), false, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fixture::WriteBytes(dir / "Track01.cda", c.bytes));
    FileEntry entry;
    entry.path = dir / "Track01.cda";
    EXPECT_EQ(ReadCdTrackFile(entry), c.recognised);
    if (!c.recognised) {
      EXPECT_EQ(entry.decoder, SourceDecoder::None);
      // A refused file keeps its own length here, while a recognised one gets the size of its
      // audio: 15,010 sectors of 2352 bytes, about 35 MB, for the first case.
      EXPECT_EQ(entry.fileSize, c.bytes.size());
      continue;
    }
    EXPECT_EQ(entry.decoder, SourceDecoder::CdAudio);
    EXPECT_EQ(entry.Format(), AudioFormat::Cda);
    EXPECT_EQ(entry.cdStartSector, c.startSector);
    EXPECT_DOUBLE_EQ(entry.duration, c.duration);
    // The size of the track as PCM, not of the track file.
    EXPECT_EQ(entry.fileSize, static_cast<uint64_t>(c.duration * 176400));
    EXPECT_EQ(entry.sampleRate, 44100u);
    EXPECT_EQ(entry.channels, 2u);
    EXPECT_EQ(entry.bitsPerSample, 16u);
    EXPECT_EQ(entry.bitRate, 1411200u);
  }
}

TEST(HeaderReaders, EveryPrefixOfAFixedHeader) {
  // Cut anywhere inside the bytes the readers take: never recognised, never
  // a read past the end.
  fixture::TempDir dir;
  const auto flac = FlacPrefix(0x0A, 0xC4, 0x42, 0xF0);
  const auto cd = CdTrack(0, 2, 0, 3, 20, 10);
  // Both loops stop one byte short, because at their full 64 and 44 bytes these headers are
  // recognised.
  for (size_t n = 0; n < flac.size(); ++n) {
    ASSERT_TRUE(fixture::WriteBytes(dir / "cut.flac", std::vector<uint8_t>(flac.begin(), flac.begin() + n)));
    FileEntry entry;
    entry.path = dir / "cut.flac";
    EXPECT_FALSE(ReadFlacHeader(entry)) << n;
  }
  for (size_t n = 0; n < cd.size(); ++n) {
    ASSERT_TRUE(fixture::WriteBytes(dir / "cut.cda", std::vector<uint8_t>(cd.begin(), cd.begin() + n)));
    FileEntry entry;
    entry.path = dir / "cut.cda";
    EXPECT_FALSE(ReadCdTrackFile(entry)) << n;
  }
}

TEST(HeaderReaders, FoldersAndMissingFilesAreNotRead) {
  fixture::TempDir dir;
  fs::create_directories(dir / "folder.ogg");
  // One entry passes through all three readers, so none of them may leave a size behind for a path
  // it can't read.
  for (const fs::path& path : {dir / "folder.ogg", dir / "missing.ogg"}) {
    FileEntry entry;
    entry.path = path;
    EXPECT_FALSE(ReadVorbisHeader(entry));
    EXPECT_FALSE(ReadFlacHeader(entry));
    EXPECT_FALSE(ReadCdTrackFile(entry));
    EXPECT_EQ(entry.fileSize, 0u);
  }
}

}  // namespace

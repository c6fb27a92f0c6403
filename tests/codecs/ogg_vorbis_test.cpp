// The Ogg Vorbis encoder and decoder against the real libvorbis and libogg:
// round trips on sines, WAV layouts the encoder must read, files built to
// make the decoder fail, cancellation and progress.

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "codecs/ogg_codec_job.h"
#include "codecs/ogg_vorbis_decoder.h"
#include "codecs/ogg_vorbis_encoder.h"
#include "codecs/decode_stage.h"
#include "probe/file_entry.h"
#include "support/le_bytes.h"
#include "support/wav_fixture.h"
#include "support/stage_fixture.h"

namespace fs = std::filesystem;
using fixture::PcmFormat;
using fixture::Put16;
using fixture::Put32;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr float kDefaultQuality = 0.5f;

// ---- WAV files of any layout ------------------------------------------------

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes Chunk(const char* id, const Bytes& body, std::optional<uint32_t> declared = std::nullopt) {
  Bytes out(id, id + 4);
  Put32(out, declared.value_or(static_cast<uint32_t>(body.size())));
  Append(out, body);
  if (body.size() % 2 != 0) out.push_back(0);
  return out;
}

// A format block: 16 bytes, 18 with an empty extra field, or 40 for
// WAVE_FORMAT_EXTENSIBLE with the sub-format `tag`.
Bytes FormatBlock(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size) {
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  Bytes out;
  Put16(out, size == 40 ? 0xFFFE : tag);
  Put16(out, channels);
  Put32(out, rate);
  Put32(out, rate * align);
  Put16(out, align);
  Put16(out, bits);
  if (size == 18) Put16(out, 0);
  if (size == 40) {
    Put16(out, 22);
    Put16(out, bits);
    Put32(out, channels == 1 ? 0x4 : 0x3);
    Put16(out, tag);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), tail, tail + 14);
  }
  return out;
}

Bytes RiffWave(const std::vector<Bytes>& chunks) {
  Bytes body{'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) Append(body, c);
  Bytes out{'R', 'I', 'F', 'F'};
  Put32(out, static_cast<uint32_t>(body.size()));
  Append(out, body);
  return out;
}

Bytes FloatSamples(const std::vector<int32_t>& samples, uint16_t bits) {
  const float scale = 1.0f / static_cast<float>(1 << (bits - 1));
  Bytes out;
  for (int32_t s : samples) {
    const float f = static_cast<float>(s) * scale;
    uint8_t raw[4];
    std::memcpy(raw, &f, 4);
    out.insert(out.end(), raw, raw + 4);
  }
  return out;
}

// ---- Ogg pages --------------------------------------------------------------

struct PageInfo {
  size_t offset = 0;
  size_t size = 0;
  int packets = 0;
  int64_t granule = 0;
  bool bos = false;
  bool eos = false;
};

std::vector<PageInfo> ReadPages(const Bytes& bytes) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  std::vector<PageInfo> pages;
  ogg_page page;
  size_t offset = 0;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    const size_t size = static_cast<size_t>(page.header_len + page.body_len);
    pages.push_back({offset, size, ogg_page_packets(&page), ogg_page_granulepos(&page),
                     ogg_page_bos(&page) != 0, ogg_page_eos(&page) != 0});
    offset += size;
  }
  ogg_sync_clear(&sync);
  return pages;
}

// Pages carrying exactly the three header packets, each with granule 0.
size_t CountHeaderPages(const std::vector<PageInfo>& pages) {
  size_t count = 0;
  int packets = 0;
  while (count < pages.size() && packets < 3 && pages[count].granule == 0 && !pages[count].eos)
    packets += pages[count++].packets;
  return packets == 3 ? count : 0;
}

// Ogg pages of raw packets, for streams the encoder would never make.
class PageBuilder {
 public:
  explicit PageBuilder(int serial) { ogg_stream_init(&stream_, serial); }
  ~PageBuilder() { ogg_stream_clear(&stream_); }
  void Packet(Bytes data, bool bos, bool flush = true) {
    ogg_packet packet{};
    packet.packet = data.data();
    packet.bytes = static_cast<long>(data.size());
    packet.b_o_s = bos;
    packet.packetno = packetNo_++;
    ogg_stream_packetin(&stream_, &packet);
    if (flush) Flush();
  }
  void Packet(const ogg_packet& packet) {
    Packet(Bytes(packet.packet, packet.packet + packet.bytes), packet.b_o_s != 0);
  }
  void Flush() {
    ogg_page page;
    while (ogg_stream_flush(&stream_, &page) != 0) {
      Bytes bytes(page.header, page.header + page.header_len);
      bytes.insert(bytes.end(), page.body, page.body + page.body_len);
      pages.push_back(std::move(bytes));
    }
  }
  // Rewrites a header field of page `index` and its checksum.
  void Patch(size_t index, size_t at, uint8_t value) {
    Bytes& bytes = pages[index];
    bytes[at] = value;
    ogg_page page{bytes.data(), bytes[26] + 27L, bytes.data() + bytes[26] + 27,
                  static_cast<long>(bytes.size()) - bytes[26] - 27};
    ogg_page_checksum_set(&page);
  }
  Bytes All() const {
    Bytes out;
    for (const Bytes& p : pages) Append(out, p);
    return out;
  }
  std::vector<Bytes> pages;

 private:
  ogg_stream_state stream_{};
  int64_t packetNo_ = 0;
};

// The three real header packets of a stereo 44100 Hz stream.
struct HeaderPackets {
  HeaderPackets() {
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, 2, 44100, 0.5f);
    vorbis_comment_init(&comment);
    vorbis_analysis_init(&dsp, &info);
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &setup);
  }
  ~HeaderPackets() {
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  ogg_packet identification, comments, setup;
};

// ---- Running the codecs -------------------------------------------------------

// Records every message; `hook` may act on a message (a cancel request, say).
struct Recorder {
  std::vector<std::pair<uint32_t, int32_t>> messages;
  std::function<void(uint32_t, int32_t)> hook;

  CodecCallback Callback() {
    return [this](uint32_t message, int32_t value) {
      messages.emplace_back(message, value);
      if (hook) hook(message, value);
      return 0;
    };
  }
  std::vector<int32_t> Progress() const {
    std::vector<int32_t> out;
    for (const auto& [message, value] : messages)
      if (message == kCodecProgress) out.push_back(value);
    return out;
  }
  bool SawAny(uint32_t message) const {
    for (const auto& m : messages)
      if (m.first == message) return true;
    return false;
  }
  bool Saw(uint32_t message, int32_t value) const {
    for (const auto& m : messages)
      if (m == std::make_pair(message, value)) return true;
    return false;
  }
};

bool Encode(const fs::path& in, const fs::path& out, float quality = kDefaultQuality,
            OggCodecJob* jobOut = nullptr, Recorder* recorder = nullptr) {
  OggCodecJob job;
  Recorder local;
  Recorder& r = recorder ? *recorder : local;
  const bool ok = EncodeWavToOgg(jobOut ? *jobOut : job, in, out, kOggOutputChannels, quality, "",
                                 r.Callback());
  return ok;
}

bool Decode(const fs::path& in, const fs::path& out, OggCodecJob* jobOut = nullptr,
            Recorder* recorder = nullptr) {
  OggCodecJob job;
  Recorder local;
  return DecodeOggToWav(jobOut ? *jobOut : job, in, out, (recorder ? *recorder : local).Callback());
}

// Signal to noise ratio of `decoded` against `reference` in dB, over the
// reference's length (both 16-bit, interleaved alike).
double SnrDb(const std::vector<int32_t>& reference, const std::vector<int32_t>& decoded) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < reference.size() && i < decoded.size(); ++i) {
    const double d = static_cast<double>(decoded[i]) - reference[i];
    signal += static_cast<double>(reference[i]) * reference[i];
    noise += d * d;
  }
  return noise == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(signal / noise);
}

std::vector<int32_t> To16(const std::vector<int32_t>& samples, uint16_t bits) {
  std::vector<int32_t> out;
  for (int32_t s : samples) out.push_back(bits >= 16 ? s >> (bits - 16) : s * (1 << (16 - bits)));
  return out;
}

// The WAV written by the decoder: a header whose sizes match the file.
void ExpectConsistentWav(const fs::path& path, uint16_t channels, uint32_t rate) {
  const auto wav = fixture::ReadWav(path);
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->formatTag, 1);
  EXPECT_EQ(wav->pcm.bits, 16);
  EXPECT_EQ(wav->pcm.channels, channels);
  EXPECT_EQ(wav->pcm.sampleRate, rate);
  EXPECT_EQ(wav->dataOffset + wav->dataBytes + (wav->dataBytes & 1), fs::file_size(path));
  const Bytes bytes = fixture::ReadBytes(path);
  EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24,
            fs::file_size(path) - 8);
}

class OggVorbisTest : public ::testing::Test {
 protected:
  // A stereo 16-bit sine of `seconds` encoded into "name.ogg"; its samples too.
  fs::path EncodedSine(const std::string& name, double seconds, uint32_t rate = 44100,
                       std::vector<int32_t>* samples = nullptr) {
    const PcmFormat pcm{rate, 2, 16};
    const auto sine = fixture::MakeSine(pcm, seconds);
    if (samples) *samples = sine;
    EXPECT_TRUE(fixture::WriteWav(dir / (name + ".wav"), pcm, sine));
    EXPECT_TRUE(Encode(dir / (name + ".wav"), dir / (name + ".ogg")));
    return dir / (name + ".ogg");
  }

  fixture::TempDir dir;
};

// ---- Encoder -----------------------------------------------------------------

// Stereo 16-bit sine (440 Hz left, 880 Hz right) through every quality the
// program offers at the ends and middle. Closeness is the SNR of the decoded
// 16-bit samples against the source (oggenc/oggdec reach the same 35, 41 and
// 40 dB on this sine: Vorbis spends its bits by ear, not by SNR); lengths must
// match to the frame (libvorbis trims the last block by the final granule).
TEST_F(OggVorbisTest, RoundTripKeepsLengthAndSoundAtEveryQuality) {
  const PcmFormat pcm{44100, 2, 16};
  const auto sine = fixture::MakeSine(pcm, 1.5);
  ASSERT_TRUE(fixture::WriteWav(dir / "in.wav", pcm, sine));
  struct Case {
    float quality;
    double minSnrDb;
  };
  uintmax_t previousSize = 0;
  for (const Case c : {Case{0.1f, 30}, Case{0.5f, 35}, Case{1.0f, 35}}) {
    SCOPED_TRACE(c.quality);
    ASSERT_TRUE(Encode(dir / "in.wav", dir / "out.ogg", c.quality));
    ASSERT_TRUE(Decode(dir / "out.ogg", dir / "back.wav"));
    ExpectConsistentWav(dir / "back.wav", 2, 44100);
    const auto back = fixture::ReadWav(dir / "back.wav");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->samples.size(), sine.size());
    EXPECT_GT(SnrDb(sine, back->samples), c.minSnrDb);
    const uintmax_t size = fs::file_size(dir / "out.ogg");
    EXPECT_GT(size, previousSize) << "a higher quality must spend more bits";
    previousSize = size;
  }
  // Above 1.0 the library gets 1.0: the same stream, bit for bit in size.
  ASSERT_TRUE(Encode(dir / "in.wav", dir / "max.ogg", 1.5f));
  EXPECT_EQ(fs::file_size(dir / "max.ogg"), previousSize);
}

// Every layout the intermediate WAV may have: 18- and 40-byte format blocks,
// 24-bit and 32-bit samples, float, chunks before and after "data", the data
// before the format. Each must decode close to the source, never shifted or
// read with the wrong width (which gives an SNR far below zero).
TEST_F(OggVorbisTest, EncoderReadsEveryWavLayout) {
  struct Case {
    const char* name;
    uint16_t tag;
    uint16_t channels;
    uint16_t bits;
    size_t formatSize;
    bool dataFirst;
    bool extraChunks;
  };
  const Case cases[] = {
      {"16-bit, 18-byte format", 1, 2, 16, 18, false, false},
      {"24-bit, 40-byte extensible", 1, 2, 24, 40, false, false},
      {"24-bit plain", 1, 2, 24, 16, false, true},
      {"32-bit integer, extensible", 1, 2, 32, 40, false, false},
      {"32-bit float", 3, 2, 32, 16, false, false},
      {"32-bit float, extensible", 3, 2, 32, 40, false, false},
      {"8-bit", 1, 2, 8, 16, false, false},
      {"16-bit, data before format", 1, 2, 16, 16, true, true},
      {"mono 24-bit, 40-byte extensible", 1, 1, 24, 40, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t intBits = c.tag == 3 ? 24 : c.bits;  // float samples come from 24-bit values
    const PcmFormat pcm{44100, c.channels, intBits};
    const auto sine = fixture::MakeSine(pcm, 1.0);
    const Bytes data = c.tag == 3 ? FloatSamples(sine, intBits) : fixture::PackPcm(sine, c.bits);
    const Bytes format = Chunk("fmt ", FormatBlock(c.tag, c.channels, 44100, c.bits, c.formatSize));
    std::vector<Bytes> chunks;
    if (c.extraChunks) chunks.push_back(Chunk("LIST", Bytes(13, 'x')));  // odd: padded
    if (c.dataFirst) {
      chunks.push_back(Chunk("data", data));
      chunks.push_back(format);
    } else {
      chunks.push_back(format);
      chunks.push_back(Chunk("data", data));
    }
    if (c.extraChunks) chunks.push_back(Chunk("id3 ", Bytes(40, 0x55)));
    ASSERT_TRUE(fixture::WriteBytes(dir / "in.wav", RiffWave(chunks)));

    OggCodecJob job;
    ASSERT_TRUE(Encode(dir / "in.wav", dir / "out.ogg", kDefaultQuality, &job)) << job.message;
    ASSERT_TRUE(Decode(dir / "out.ogg", dir / "back.wav"));
    const auto back = fixture::ReadWav(dir / "back.wav");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->pcm.channels, 2);
    const auto reference = To16(sine, intBits);
    const size_t frames = reference.size() / c.channels;
    ASSERT_EQ(back->samples.size(), frames * 2);
    if (c.channels == 2) {
      EXPECT_GT(SnrDb(reference, back->samples), c.bits == 8 ? 20 : 30);
    } else {
      // Mono goes to both channels alike.
      std::vector<int32_t> left, right;
      for (size_t f = 0; f < frames; ++f) {
        left.push_back(back->samples[2 * f]);
        right.push_back(back->samples[2 * f + 1]);
      }
      EXPECT_EQ(left, right);
      EXPECT_GT(SnrDb(reference, left), 30);
    }
  }
}

// The intermediate WAV that the program's first stage really writes (its
// format block longer than 16 bytes, samples of 16 or 24 bits) encodes right.
TEST_F(OggVorbisTest, EncoderTakesTheIntermediateWavOfTheFirstStage) {
  for (const uint16_t bits : {uint16_t{16}, uint16_t{24}}) {
    SCOPED_TRACE(bits);
    const PcmFormat pcm{44100, 2, bits};
    const auto sine = fixture::MakeSine(pcm, 1.0);
    ASSERT_TRUE(fixture::WriteWav(dir / "source.wav", pcm, sine));
    fixture::StageSetup stage;
    stage.intermediatePath = dir / "output.wav";
    stage.runState = RunState::Running;
    FileEntry entry;
    entry.path = dir / "source.wav";
    entry.duration = 1.0;
    std::string reason;
    ASSERT_TRUE(DecodeStage(fixture::JobFor(stage, entry)).DecodeToWav(reason)) << reason;
    const auto intermediate = fixture::ReadWav(stage.intermediatePath);
    ASSERT_TRUE(intermediate);
    ASSERT_EQ(intermediate->pcm.bits, bits);
    EXPECT_GT(intermediate->dataOffset, 44u) << "a format block longer than 16 bytes";

    OggCodecJob job;
    job.runState = &stage.runState;
    ASSERT_TRUE(EncodeWavToOgg(job, stage.intermediatePath, dir / "out.ogg", kOggOutputChannels,
                               kDefaultQuality, "", nullptr))
        << job.message;
    ASSERT_TRUE(Decode(dir / "out.ogg", dir / "back.wav"));
    const auto back = fixture::ReadWav(dir / "back.wav");
    ASSERT_EQ(back->samples.size(), sine.size());
    EXPECT_GT(SnrDb(To16(sine, bits), back->samples), 35);
  }
}

TEST_F(OggVorbisTest, MonoInputGivesIdenticalStereoChannels) {
  const PcmFormat pcm{22050, 1, 16};
  const auto sine = fixture::MakeSine(pcm, 1.0, 1000.0);
  ASSERT_TRUE(fixture::WriteWav(dir / "mono.wav", pcm, sine));
  ASSERT_TRUE(Encode(dir / "mono.wav", dir / "mono.ogg"));
  ASSERT_TRUE(Decode(dir / "mono.ogg", dir / "back.wav"));
  ExpectConsistentWav(dir / "back.wav", 2, 22050);
  const auto back = fixture::ReadWav(dir / "back.wav");
  ASSERT_TRUE(back);
  ASSERT_EQ(back->samples.size(), sine.size() * 2);
  std::vector<int32_t> left;
  for (size_t f = 0; f < sine.size(); ++f) {
    ASSERT_EQ(back->samples[2 * f], back->samples[2 * f + 1]) << "frame " << f;
    left.push_back(back->samples[2 * f]);
  }
  EXPECT_GT(SnrDb(sine, left), 30);
}

// Three and six channels mix down to the stereo stream at full length.
TEST_F(OggVorbisTest, MoreChannelsMixDownToStereo) {
  for (const uint16_t channels : {3, 6}) {
    const PcmFormat pcm{48000, channels, 16};
    const auto sine = fixture::MakeSine(pcm, 0.5);
    ASSERT_TRUE(fixture::WriteWav(dir / "many.wav", pcm, sine));
    OggCodecJob job;
    ASSERT_TRUE(Encode(dir / "many.wav", dir / "many.ogg", kDefaultQuality, &job)) << job.message;
    ASSERT_TRUE(Decode(dir / "many.ogg", dir / "many-back.wav"));
    ExpectConsistentWav(dir / "many-back.wav", 2, 48000);
    const auto back = fixture::ReadWav(dir / "many-back.wav");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->samples.size() / 2, sine.size() / channels);
    int32_t peak = 0;
    for (int32_t v : back->samples) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 4000) << channels << " channels";
  }
}

// An empty input: header pages and one end-of-stream page, which decodes to
// an empty WAV.
TEST_F(OggVorbisTest, HeaderPagesAloneForNoData) {
  ASSERT_TRUE(fixture::WriteWav(dir / "empty.wav", PcmFormat{}, {}));
  ASSERT_EQ(fs::file_size(dir / "empty.wav"), 44u);
  ASSERT_TRUE(Encode(dir / "empty.wav", dir / "empty.ogg"));
  auto pages = ReadPages(fixture::ReadBytes(dir / "empty.ogg"));
  const size_t headers = CountHeaderPages(pages);
  ASSERT_GE(headers, 2u);
  ASSERT_EQ(pages.size(), headers + 1);
  EXPECT_TRUE(pages.back().eos);
  EXPECT_EQ(pages.back().offset + pages.back().size, fs::file_size(dir / "empty.ogg"));
  ASSERT_TRUE(Decode(dir / "empty.ogg", dir / "empty-back.wav"));
  ExpectConsistentWav(dir / "empty-back.wav", 2, 44100);
  EXPECT_TRUE(fixture::ReadWav(dir / "empty-back.wav")->samples.empty());
}

TEST_F(OggVorbisTest, EncoderFailuresHaveTheirCodeAndText) {
  const PcmFormat pcm{};
  ASSERT_TRUE(fixture::WriteWav(dir / "good.wav", pcm, fixture::MakeSine(pcm, 0.2)));
  const Bytes twelveBit = RiffWave({Chunk("fmt ", FormatBlock(1, 2, 44100, 12, 16)),
                                    Chunk("data", Bytes(400, 0))});
  const Bytes adpcm = RiffWave({Chunk("fmt ", FormatBlock(2, 2, 44100, 16, 16)),
                                Chunk("data", Bytes(400, 0))});
  Bytes badAlign = RiffWave({Chunk("fmt ", FormatBlock(1, 2, 44100, 16, 16)),
                             Chunk("data", Bytes(400, 0))});
  badAlign[32] = 3;  // block alignment 3 for 16-bit stereo
  const Bytes noData = RiffWave({Chunk("fmt ", FormatBlock(1, 2, 44100, 16, 16))});
  const Bytes rateZero = RiffWave({Chunk("fmt ", FormatBlock(1, 2, 0, 16, 16)),
                                   Chunk("data", Bytes(400, 0))});
  const Bytes rateTooHigh = RiffWave({Chunk("fmt ", FormatBlock(1, 2, 4000000, 16, 16)),
                                      Chunk("data", Bytes(400, 0))});
  ASSERT_TRUE(fixture::WriteBytes(dir / "12bit.wav", twelveBit));
  ASSERT_TRUE(fixture::WriteBytes(dir / "adpcm.wav", adpcm));
  ASSERT_TRUE(fixture::WriteBytes(dir / "align.wav", badAlign));
  ASSERT_TRUE(fixture::WriteBytes(dir / "nodata.wav", noData));
  ASSERT_TRUE(fixture::WriteBytes(dir / "rate0.wav", rateZero));
  ASSERT_TRUE(fixture::WriteBytes(dir / "ratehigh.wav", rateTooHigh));
  ASSERT_TRUE(fixture::WriteText(dir / "text.wav", "just some text, not RIFF at all"));
  ASSERT_TRUE(fixture::WriteBytes(dir / "short.wav", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W'}));

  struct Case {
    const char* name;
    fs::path input;
    fs::path output;
    int code;
    std::string text;
    bool outputExists;
  };
  const fs::path out = dir / "out.ogg";
  const Case cases[] = {
      {"missing input", dir / "none.wav", out, kOggOpenReadFailed,
       "Couldn't open " + (dir / "none.wav").string() + " for read! Aborting!", false},
      {"output folder missing", dir / "good.wav", dir / "no" / "out.ogg", kOggOpenWriteFailed,
       "Couldn't open " + (dir / "no" / "out.ogg").string() + " for write! Aborting!", false},
      {"output is the input", dir / "good.wav", dir / "good.wav", kOggOpenWriteFailed,
       "Couldn't open " + (dir / "good.wav").string() + " for write! Aborting!", true},
      {"text file", dir / "text.wav", out, kOggNotWav,
       (dir / "text.wav").string() + " is not a WAV file with a format and a data chunk! Aborting!",
       false},
      {"shorter than a header", dir / "short.wav", out, kOggNotWav,
       (dir / "short.wav").string() + " is not a WAV file with a format and a data chunk! Aborting!",
       false},
      {"no data chunk", dir / "nodata.wav", out, kOggNotWav,
       (dir / "nodata.wav").string() + " is not a WAV file with a format and a data chunk! Aborting!",
       false},
      {"12-bit samples", dir / "12bit.wav", out, kOggSampleFormatUnsupported,
       "The sample format of " + (dir / "12bit.wav").string() +
           " is currently not supported! Aborting!",
       false},
      {"ADPCM", dir / "adpcm.wav", out, kOggSampleFormatUnsupported,
       "The sample format of " + (dir / "adpcm.wav").string() +
           " is currently not supported! Aborting!",
       false},
      {"block alignment that is no frame", dir / "align.wav", out, kOggSampleFormatUnsupported,
       "The sample format of " + (dir / "align.wav").string() +
           " is currently not supported! Aborting!",
       false},
      {"rate 0", dir / "rate0.wav", out, kOggSampleFormatUnsupported,
       "The sample format of " + (dir / "rate0.wav").string() +
           " is currently not supported! Aborting!",
       false},
      {"rate the library refuses", dir / "ratehigh.wav", out, kOggEncoderSetupFailed,
       kTextEncoderSetupFailed, false},
      {"disk full", dir / "good.wav", "/dev/full", kOggWriteFailed,
       "Couldn't write to /dev/full! Aborting!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(out, ec);
    const Bytes inputBefore = fixture::ReadBytes(c.input);
    OggCodecJob job;
    Recorder recorder;
    EXPECT_FALSE(Encode(c.input, c.output, kDefaultQuality, &job, &recorder));
    EXPECT_EQ(job.failureCode, c.code);
    EXPECT_EQ(job.message, c.text);
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.front(), std::make_pair(kCodecStarted, 0));
    EXPECT_EQ(recorder.messages.back(), std::make_pair(kCodecFailed, c.code));
    EXPECT_EQ(fs::exists(c.output), c.outputExists);
    EXPECT_EQ(fixture::ReadBytes(c.input), inputBefore) << "the input must stay untouched";
  }
}

// Non-ASCII names reach the files as their own UTF-8 bytes.
TEST_F(OggVorbisTest, NonAsciiPathsWorkBothWays) {
  const fs::path wav = dir / fs::path(u8"Ärger über Straße 音楽.wav");
  const fs::path ogg = dir / fs::path(u8"Ärger über Straße 音楽.ogg");
  const fs::path back = dir / fs::path(u8"zurück ё.wav");
  const PcmFormat pcm{};
  ASSERT_TRUE(fixture::WriteWav(wav, pcm, fixture::MakeSine(pcm, 0.3)));
  ASSERT_TRUE(Encode(wav, ogg));
  ASSERT_TRUE(Decode(ogg, back));
  ExpectConsistentWav(back, 2, 44100);
  EXPECT_EQ(fixture::ReadWav(back)->samples.size(), fixture::MakeSine(pcm, 0.3).size());
}

// ---- Decoder -----------------------------------------------------------------

TEST_F(OggVorbisTest, ChainedStreamsOfOneFormatAreJoined) {
  std::vector<int32_t> first, second;
  const Bytes a = fixture::ReadBytes(EncodedSine("a", 1.0, 44100, &first));
  const Bytes b = fixture::ReadBytes(EncodedSine("b", 0.5, 44100, &second));
  Bytes chained = a;
  Append(chained, b);
  ASSERT_TRUE(fixture::WriteBytes(dir / "chain.ogg", chained));
  OggCodecJob job;
  ASSERT_TRUE(Decode(dir / "chain.ogg", dir / "chain.wav", &job));
  EXPECT_EQ(job.message, "");
  ExpectConsistentWav(dir / "chain.wav", 2, 44100);
  const auto wav = fixture::ReadWav(dir / "chain.wav");
  ASSERT_EQ(wav->samples.size(), first.size() + second.size());
  const std::vector<int32_t> tail(wav->samples.begin() + static_cast<long>(first.size()),
                                  wav->samples.end());
  EXPECT_GT(SnrDb(first, wav->samples), 30);
  EXPECT_GT(SnrDb(second, tail), 30);
}

// Later streams of other rates and channel counts are converted to the first
// stream's format: the WAV holds all three, and the message says so.
TEST_F(OggVorbisTest, ChainedStreamsOfOtherFormatsAreConverted) {
  std::vector<int32_t> first;
  Bytes chained = fixture::ReadBytes(EncodedSine("a", 1.0, 44100, &first));
  const PcmFormat mono{22050, 1, 16};
  ASSERT_TRUE(fixture::WriteWav(dir / "b.wav", mono, fixture::MakeSine(mono, 0.5)));
  OggCodecJob monoJob;
  ASSERT_TRUE(EncodeWavToOgg(monoJob, dir / "b.wav", dir / "b.ogg", 1, 0.5f, "", nullptr));
  Append(chained, fixture::ReadBytes(dir / "b.ogg"));
  Append(chained, fixture::ReadBytes(EncodedSine("c", 0.5, 48000)));
  ASSERT_TRUE(fixture::WriteBytes(dir / "chain.ogg", chained));

  OggCodecJob job;
  Recorder recorder;
  ASSERT_TRUE(Decode(dir / "chain.ogg", dir / "chain.wav", &job, &recorder));
  EXPECT_NE(job.message.find("22050 Hz, 1 channels to 44100 Hz, 2 channels"), std::string::npos) << job.message;
  EXPECT_NE(job.message.find("48000 Hz, 2 channels to 44100 Hz, 2 channels"), std::string::npos) << job.message;
  EXPECT_FALSE(recorder.SawAny(kCodecFailed));
  ExpectConsistentWav(dir / "chain.wav", 2, 44100);
  const auto wav = fixture::ReadWav(dir / "chain.wav");
  ASSERT_TRUE(wav);
  const size_t frames = wav->samples.size() / 2;
  EXPECT_NEAR(static_cast<double>(frames), 44100 * 2.0, 2.0);
  // The mono stream sounds on both channels alike, at its own pitch: a
  // 440 Hz sine crosses zero 440 times in half a second.
  const size_t middle = first.size() / 2 + 44100 / 4;
  EXPECT_EQ(wav->samples[2 * middle], wav->samples[2 * middle + 1]);
  int crossings = 0;
  for (size_t f = first.size() / 2 + 1; f < first.size() / 2 + 22050; ++f) {
    crossings += (wav->samples[2 * f - 2] < 0) != (wav->samples[2 * f] < 0);
  }
  EXPECT_NEAR(crossings, 440, 4);
}

// A first stream that lost its last page, followed by a second stream: both
// are decoded, the second one whole.
TEST_F(OggVorbisTest, StreamCutShortBeforeTheNextIsNotSwallowed) {
  std::vector<int32_t> second;
  Bytes a = fixture::ReadBytes(EncodedSine("a", 2.0));
  const Bytes b = fixture::ReadBytes(EncodedSine("b", 0.5, 44100, &second));
  const auto pages = ReadPages(a);
  ASSERT_TRUE(pages.back().eos);
  a.resize(pages.back().offset);
  Append(a, b);
  ASSERT_TRUE(fixture::WriteBytes(dir / "cut.ogg", a));
  ASSERT_TRUE(Decode(dir / "cut.ogg", dir / "cut.wav"));
  ExpectConsistentWav(dir / "cut.wav", 2, 44100);
  const auto wav = fixture::ReadWav(dir / "cut.wav");
  // Up to the last whole page, less at most one long block still overlapping.
  const size_t firstPart = static_cast<size_t>(pages[pages.size() - 2].granule - 2048) * 2;
  ASSERT_GE(wav->samples.size(), firstPart + second.size());
  const std::vector<int32_t> tail(wav->samples.end() - static_cast<long>(second.size()),
                                  wav->samples.end());
  EXPECT_GT(SnrDb(second, tail), 30);
}

TEST_F(OggVorbisTest, DamagedPageInTheMiddleIsSkippedWithANote) {
  std::vector<int32_t> sine;
  Bytes bytes = fixture::ReadBytes(EncodedSine("a", 10.0, 44100, &sine));
  const auto pages = ReadPages(bytes);
  ASSERT_GT(pages.size(), 6u);
  const PageInfo& middle = pages[pages.size() / 2];
  bytes[middle.offset + middle.size - 10] ^= 0xFF;  // its checksum no longer holds
  ASSERT_TRUE(fixture::WriteBytes(dir / "damaged.ogg", bytes));
  OggCodecJob job;
  ASSERT_TRUE(Decode(dir / "damaged.ogg", dir / "damaged.wav", &job));
  EXPECT_EQ(job.message, kTextCorruptData);
  EXPECT_EQ(job.failureCode, 0);
  ExpectConsistentWav(dir / "damaged.wav", 2, 44100);
  const size_t decoded = fixture::ReadWav(dir / "damaged.wav")->samples.size();
  EXPECT_LT(decoded, sine.size());
  EXPECT_GT(decoded, sine.size() * 8 / 10);
}

// Bytes after the last stream end the file, however long the tail: the WAV
// holds the whole stream and the decode succeeds.
TEST_F(OggVorbisTest, TrailingGarbage) {
  std::vector<int32_t> sine;
  const Bytes ogg = fixture::ReadBytes(EncodedSine("a", 1.0, 44100, &sine));
  struct Case {
    size_t garbage;
    bool ok;
  };
  for (const Case c : {Case{128, true}, Case{4000, true}, Case{9000, true}, Case{70000, true}}) {
    SCOPED_TRACE(c.garbage);
    Bytes bytes = ogg;
    for (size_t i = 0; i < c.garbage; ++i) bytes.push_back(static_cast<uint8_t>('a' + i % 26));
    ASSERT_TRUE(fixture::WriteBytes(dir / "tail.ogg", bytes));
    OggCodecJob job;
    EXPECT_EQ(Decode(dir / "tail.ogg", dir / "tail.wav", &job), c.ok);
    EXPECT_EQ(job.failureCode, c.ok ? 0 : kOggNotOgg);
    ExpectConsistentWav(dir / "tail.wav", 2, 44100);
    EXPECT_EQ(fixture::ReadWav(dir / "tail.wav")->samples.size(), sine.size());
  }
}

TEST_F(OggVorbisTest, DecoderFailuresHaveTheirCodeAndText) {
  const Bytes good = fixture::ReadBytes(EncodedSine("good", 1.0));
  const auto goodPages = ReadPages(good);
  HeaderPackets headers;

  PageBuilder notVorbis(7);
  notVorbis.Packet(Bytes(30, 'v'), true);
  PageBuilder idOnly(8);  // the identification header and nothing after it
  idOnly.Packet(headers.identification);
  PageBuilder badComment(9);
  badComment.Packet(headers.identification);
  badComment.Packet(Bytes(40, 'c'), false);
  PageBuilder gap(10);  // the comment page claims to be page 2: a packet went missing
  gap.Packet(headers.identification);
  gap.Packet(headers.comments);
  gap.Packet(headers.setup);
  gap.Patch(1, 18, 2);
  // A first page that ends inside its packet (one lacing value of 255).
  PageBuilder firstPacketOpen(11);
  firstPacketOpen.Packet(Bytes(30, 'x'), true);
  firstPacketOpen.pages[0].resize(27);
  firstPacketOpen.pages[0].push_back(255);
  firstPacketOpen.pages[0].insert(firstPacketOpen.pages[0].end(), 255, 'x');
  firstPacketOpen.Patch(0, 26, 1);
  PageBuilder version1(12);
  version1.Packet(headers.identification);
  version1.Patch(0, 4, 1);  // stream structure version 1 does not exist

  struct Case {
    const char* name;
    Bytes bytes;
    int code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty file", {}, kOggNotOgg, kTextNotOgg},
      {"short text", Bytes(100, 't'), kOggNotOgg, kTextNotOgg},
      {"long text", Bytes(10000, 't'), kOggNotOgg, kTextNotOgg},
      {"version 1 page", version1.All(), kOggFirstPageFailed, kTextFirstPageFailed},
      {"first packet open", firstPacketOpen.All(), kOggFirstPacketFailed, kTextFirstPacketFailed},
      {"not Vorbis", notVorbis.All(), kOggNotVorbis, kTextNotVorbis},
      {"packet lost in the headers", gap.All(), kOggSecondaryPacketFailed, kTextSecondaryHeader},
      {"comment header refused", badComment.All(), kOggSecondaryHeaderRefused,
       kTextSecondaryHeader},
      {"identification header only", idOnly.All(), kOggHeadersIncomplete, kTextHeadersIncomplete},
      {"cut after the first page", Bytes(good.begin(), good.begin() + goodPages[0].size),
       kOggHeadersIncomplete, kTextHeadersIncomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fixture::WriteBytes(dir / "bad.ogg", c.bytes));
    OggCodecJob job;
    Recorder recorder;
    EXPECT_FALSE(Decode(dir / "bad.ogg", dir / "bad.wav", &job, &recorder));
    EXPECT_EQ(job.failureCode, c.code);
    EXPECT_EQ(job.message, c.text);
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.back(), std::make_pair(kCodecFailed, c.code));
  }

  struct FileCase {
    const char* name;
    fs::path source;
    fs::path wav;
    int code;
    std::string text;
  };
  const FileCase fileCases[] = {
      {"missing source", dir / "none.ogg", dir / "x.wav", kOggOpenReadFailed,
       "Couldn't open " + (dir / "none.ogg").string() + " for read! Aborting!"},
      {"WAV folder missing", dir / "good.ogg", dir / "no" / "x.wav", kOggOpenWriteFailed,
       "Couldn't open " + (dir / "no" / "x.wav").string() + " for write! Aborting!"},
      {"WAV is the source", dir / "good.ogg", dir / "good.ogg", kOggOpenWriteFailed,
       "Couldn't open " + (dir / "good.ogg").string() + " for write! Aborting!"},
      {"disk full", dir / "good.ogg", "/dev/full", kOggWriteFailed,
       "Couldn't write to /dev/full! Aborting!"},
  };
  for (const FileCase& c : fileCases) {
    SCOPED_TRACE(c.name);
    OggCodecJob job;
    EXPECT_FALSE(Decode(c.source, c.wav, &job));
    EXPECT_EQ(job.failureCode, c.code);
    EXPECT_EQ(job.message, c.text);
  }
  EXPECT_EQ(fixture::ReadBytes(dir / "good.ogg"), good) << "the source must stay untouched";
}

TEST(OggVorbisSamples, DecodedSamplesAreScaledAndLimited) {
  struct Case {
    float sample;
    int16_t pcm;
  };
  const Case cases[] = {
      {1.0f, 32767},  {-1.0f, -32767}, {0.0f, 0},       {0.5f, 16384}, {-0.00001f, 0},
      {-0.0001f, -3}, {0.99999f, 32767}, {-0.99999f, -32767}, {-1.0f / 32767, -1},
      {-0.5f, -16383}, {2.0f, 32767},  {-2.0f, -32768}, {-1.00002f, -32768},
      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VorbisSampleToPcm16(c.sample), c.pcm) << c.sample;
  // The branchy conversion equals the plain rule everywhere near full scale.
  for (int i = -1'100'000; i <= 1'100'000; ++i) {
    const float sample = static_cast<float>(i) / 1'000'000;
    const float rule = std::clamp(std::floor(sample * 32767.0f + 0.5f), -32768.0f, 32767.0f);
    ASSERT_EQ(VorbisSampleToPcm16(sample), static_cast<int16_t>(rule)) << sample;
  }
}

// ---- Cancellation and progress ---------------------------------------------

// The callback asks for a cancel once `percent` is reported; 0 = before the call.
TEST_F(OggVorbisTest, CancellationEndsBothDirectionsWithUsableFiles) {
  const PcmFormat pcm{};
  const auto sine = fixture::MakeSine(pcm, 4.0);
  ASSERT_TRUE(fixture::WriteWav(dir / "in.wav", pcm, sine));
  ASSERT_TRUE(Encode(dir / "in.wav", dir / "full.ogg"));
  const auto fullPages = ReadPages(fixture::ReadBytes(dir / "full.ogg"));

  for (const int percent : {0, 40}) {
    SCOPED_TRACE(percent);
    fixture::StageSetup stage;
    stage.runState = percent == 0 ? RunState::CancelRequested : RunState::Running;
    Recorder recorder;
    recorder.hook = [&](uint32_t message, int32_t value) {
      if (message == kCodecProgress && value >= percent)
        stage.runState = RunState::CancelRequested;
    };

    OggCodecJob encodeJob;
    encodeJob.runState = &stage.runState;
    ASSERT_TRUE(EncodeWavToOgg(encodeJob, dir / "in.wav", dir / "cut.ogg", kOggOutputChannels,
                               kDefaultQuality, "", recorder.Callback()));
    EXPECT_EQ(recorder.messages.back(), std::make_pair(kCodecFinished, 0));
    const auto pages = ReadPages(fixture::ReadBytes(dir / "cut.ogg"));
    EXPECT_LT(pages.size(), fullPages.size());
    EXPECT_FALSE(pages.back().eos) << "a cancelled stream has no end page";
    EXPECT_EQ(pages.back().offset + pages.back().size, fs::file_size(dir / "cut.ogg"));
    if (percent == 0) {
      EXPECT_EQ(CountHeaderPages(pages), pages.size());
    }
    EXPECT_LT(recorder.Progress().back(), 100);

    recorder.messages.clear();
    stage.runState = percent == 0 ? RunState::CancelRequested : RunState::Running;
    OggCodecJob decodeJob;
    decodeJob.runState = &stage.runState;
    ASSERT_TRUE(DecodeOggToWav(decodeJob, dir / "full.ogg", dir / "cut.wav", recorder.Callback()));
    ExpectConsistentWav(dir / "cut.wav", 2, 44100);
    const size_t decoded = fixture::ReadWav(dir / "cut.wav")->samples.size();
    EXPECT_LT(decoded, sine.size());
    if (percent == 0) {
      EXPECT_EQ(decoded, 0u);
    }
    EXPECT_LT(recorder.Progress().back(), 100) << "the rest of the file is not read";
  }
}

// Progress climbs to 100 only with the last block. The encoder frames its
// work with start and finish messages; the decoder sends progress only.
TEST_F(OggVorbisTest, ProgressClimbsToAHundredWithTheLastBlock) {
  const PcmFormat pcm{};
  const auto sine = fixture::MakeSine(pcm, 10.0);
  ASSERT_TRUE(fixture::WriteWav(dir / "in.wav", pcm, sine));
  const uintmax_t wavSize = fs::file_size(dir / "in.wav");

  Recorder encoding;
  ASSERT_TRUE(Encode(dir / "in.wav", dir / "out.ogg", kDefaultQuality, nullptr, &encoding));
  Recorder decoding;
  ASSERT_TRUE(Decode(dir / "out.ogg", dir / "back.wav", nullptr, &decoding));

  for (Recorder* r : {&encoding, &decoding}) {
    const auto progress = r->Progress();
    ASSERT_GT(progress.size(), 10u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_LT(progress[progress.size() - 3], 100) << "100 only once everything was read";
  }
  // The first report: the header alone, or the first block of the source.
  EXPECT_EQ(encoding.Progress().front(), 0);
  EXPECT_EQ(decoding.Progress().front(),
            static_cast<int>(4096.0f / static_cast<float>(fs::file_size(dir / "out.ogg")) * 100));
  // One progress message after the header and one per 4096-byte block, plus the empty last read.
  EXPECT_EQ(encoding.Progress().size(), 1 + (wavSize - 44 + 4095) / 4096 + 1);
  EXPECT_EQ(encoding.messages.front(), std::make_pair(kCodecStarted, 0));
  EXPECT_EQ(encoding.messages.back(), std::make_pair(kCodecFinished, 0));
  for (const auto& [message, value] : decoding.messages) EXPECT_EQ(message, kCodecProgress);
  EXPECT_EQ(decoding.Progress().size(), (fs::file_size(dir / "out.ogg") + 4095) / 4096 + 1);
}

}  // namespace

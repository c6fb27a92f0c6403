// Each encoder choice, through a whole run over a generated source, checked
// with FFmpeg's own tools (ffprobe, ffmpeg) and by reading the output's
// headers. Each case encodes several files and calls ffmpeg a few times, so
// these run with the long tests.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>

#include "codecs/encoder_choices.h"
#include "codecs/lossless_verify.h"
#include "support/media_fixture.h"
#include "support/run_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSourceRate = 44100;
constexpr int64_t kSourceFrames = kSourceRate + 333;  // not a whole number of MP3 frames

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Two independent pink noises: busy enough that LAME's VBR steps come out
// near their published averages.
std::shared_ptr<FileEntry> NoiseSource(const fs::path& path, const std::string& format = "pcm_s16le") {
  const std::string seconds = std::to_string(static_cast<double>(kSourceFrames) / kSourceRate);
  fixture::ShellOutput("ffmpeg -v error -y -f lavfi -i anoisesrc=d=" + seconds +
                       ":r=44100:c=pink:a=0.3:seed=7 -f lavfi -i anoisesrc=d=" + seconds +
                       ":r=44100:c=pink:a=0.3:seed=9 -filter_complex amerge=inputs=2 -c:a " + format + " " +
                       Quoted(path));
  auto entry = std::make_shared<FileEntry>();
  entry->path = path;
  entry->name = path.stem().string();
  entry->duration = static_cast<double>(kSourceFrames) / kSourceRate;
  entry->sampleRate = kSourceRate;
  entry->channels = 2;
  entry->bitsPerSample = format == "pcm_s24le" ? 24 : 16;
  entry->format = ToInt(AudioFormat::Wav);
  entry->decoder = SourceDecoder::MediaLayer;
  return entry;
}

// Sample frames ffmpeg decodes from `path` (it trims what the file's headers
// say to trim).
int64_t DecodedFrames(const fs::path& path) {
  const std::string out = fixture::ShellOutput("ffmpeg -v error -i " + Quoted(path) +
                                               " -f s32le -ac 1 - | wc -c");
  return std::stoll(out) / 4;
}

// The MD5 of the PCM ffmpeg decodes, as `format` (s16le, s24le...).
std::string DecodedMd5(const fs::path& path, const std::string& format) {
  return fixture::ShellOutput("ffmpeg -v error -i " + Quoted(path) + " -f " + format + " - | md5sum");
}

struct LameHeader {
  std::string tag;  // "Xing" or "Info"
  uint32_t frames = 0;
  int delay = 0;
  int padding = 0;
};

// The Xing/Info header of the first frame (MPEG-1 layer III) and the LAME
// extension after it: the frames after it, the encoder's delay (without the
// decoder's 529 samples) and padding in samples.
std::optional<LameHeader> ReadLameHeader(const fs::path& path) {
  const std::vector<uint8_t> bytes = fixture::ReadBytes(path);
  const std::vector<fixture::Mp3Frame> frames = fixture::Mp3Frames(bytes);
  if (frames.empty()) return std::nullopt;
  const size_t first = frames.front().offset;
  const bool mono = (bytes[first + 3] >> 6) == 3;
  const size_t xing = first + 4 + (mono ? 17 : 32);
  if (xing + 144 > bytes.size()) return std::nullopt;
  LameHeader header;
  header.tag.assign(bytes.begin() + static_cast<long>(xing), bytes.begin() + static_cast<long>(xing) + 4);
  const uint8_t* p = bytes.data() + xing;
  if ((p[7] & 1) == 0) return std::nullopt;  // no frame count
  header.frames = uint32_t{p[8]} << 24 | uint32_t{p[9]} << 16 | uint32_t{p[10]} << 8 | p[11];
  // The LAME extension follows the TOC and the quality field; its encoder
  // name is the muxer's ("Lavf"), its layout LAME's.
  const uint8_t* lame = p + 120;
  header.delay = lame[21] << 4 | lame[22] >> 4;
  header.padding = (lame[22] & 0x0F) << 8 | lame[23];
  return header;
}

class EncoderOptions : public fixture::RunFixture {
 protected:
  // Converts `source` to `target` with the settings as they are; the output.
  fs::path Convert(const std::shared_ptr<FileEntry>& source, AudioFormat target) {
    settings_.exportFormat = static_cast<uint16_t>(ToInt(target));
    const fs::path output = outDir() / (source->name + "." + std::string(OutputExtension(target)));
    fs::remove(output);
    RunRows({source});
    EXPECT_EQ(source->state, EntryState::Done) << view_.Last("reason");
    return output;
  }
};

struct Mp3Case {
  const char* name;
  bool vbr;
  uint16_t stepOrKbps;
};

// Every MP3, constant or variable, carries a LAME header whose delay and
// padding trim it to the source's length; VBR steps vary the frame sizes and
// land near LAME's published averages, constant rates do neither.
TEST_F(EncoderOptions, Mp3VbrStepsAndConstantRates) {
  const auto source = NoiseSource(dir_ / "noise.wav");
  double previousVbrKbps = 1000;  // each step smaller than the one before
  for (const Mp3Case& c : {Mp3Case{"V0", true, 0}, Mp3Case{"V2", true, 2}, Mp3Case{"V5", true, 5},
                           Mp3Case{"V9", true, 9}, Mp3Case{"CBR160", false, 160}}) {
    SCOPED_TRACE(c.name);
    settings_.mp3Vbr = c.vbr;
    (c.vbr ? settings_.mp3VbrStep : settings_.mp3BitRate) = c.stepOrKbps;
    const fs::path output = Convert(source, AudioFormat::Mp3);

    const auto header = ReadLameHeader(output);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->tag, c.vbr ? "Xing" : "Info");
    // The header's frames hold the delay, the source and the padding exactly.
    EXPECT_EQ(int64_t{header->frames} * 1152, header->delay + kSourceFrames + header->padding);
    EXPECT_GT(header->delay, 0);
    EXPECT_EQ(DecodedFrames(output), kSourceFrames);

    // The audio frames' own rate, without the tag and the header frame.
    std::set<size_t> sizes;
    size_t audioBytes = 0;
    const auto frames = fixture::Mp3Frames(fixture::ReadBytes(output));
    for (size_t i = 1; i < frames.size(); ++i) {
      sizes.insert(frames[i].size);
      audioBytes += frames[i].size;
    }
    const double kbps = 8.0 * audioBytes * kSourceRate / (1152.0 * static_cast<double>(frames.size() - 1)) / 1000;
    if (c.vbr) {
      EXPECT_GE(sizes.size(), 3u);
      // LAME's table is for music; on noise the steps come within 30 % of it.
      EXPECT_NEAR(kbps, Mp3VbrStepKbps(c.stepOrKbps), 0.3 * Mp3VbrStepKbps(c.stepOrKbps));
      EXPECT_LT(kbps, previousVbrKbps);
      previousVbrKbps = kbps;
    } else {
      EXPECT_LE(sizes.size(), 2u);  // padded and unpadded frames of one rate
      EXPECT_NEAR(kbps, c.stepOrKbps, 1);
    }
  }
}

// Levels change the size, never the samples; Verify (FLAC and WavPack)
// passes a good output and fails the row when the output is damaged before
// it is checked.
TEST_F(EncoderOptions, FlacLevelsKeepThePcmAndVerifyCatchesDamage) {
  const auto source = NoiseSource(dir_ / "noise.wav", "pcm_s24le");
  const std::string sourceMd5 = DecodedMd5(source->path, "s24le");
  std::map<uint16_t, uintmax_t> sizes;
  for (uint16_t level : {0, 5, 8}) {
    SCOPED_TRACE(level);
    settings_.flacLevel = level;
    settings_.flacVerify = level == 8;
    const fs::path output = Convert(source, AudioFormat::Flac);
    sizes[level] = fs::file_size(output);
    EXPECT_EQ(DecodedMd5(output, "s24le"), sourceMd5);
  }
  EXPECT_GT(sizes[0], sizes[5]);
  EXPECT_GE(sizes[5], sizes[8]);

  // Verify on each lossless target that has it: a good output passes, one
  // damaged before the check fails its row and is not kept.
  for (const auto& [target, name] : {std::pair{AudioFormat::Flac, "noise.flac"}, {AudioFormat::WavPack, "noise.wv"}}) {
    SCOPED_TRACE(name);
    settings_.flacVerify = true;
    const fs::path good = Convert(source, target);
    EXPECT_EQ(source->state, EntryState::Done);
    EXPECT_EQ(DecodedMd5(good, "s24le"), sourceMd5);
    fs::remove(good);

    SetBeforeVerifyHook([](const fs::path& output) {
      std::fstream file(output, std::ios::in | std::ios::out | std::ios::binary);
      file.seekg(static_cast<std::streamoff>(fs::file_size(output) / 2));
      const char byte = static_cast<char>(file.get() ^ 0x10);
      file.seekp(static_cast<std::streamoff>(fs::file_size(output) / 2));
      file.put(byte);
    });
    settings_.exportFormat = ToInt(target);
    RunRows({source});
    SetBeforeVerifyHook({});
    EXPECT_EQ(source->state, EntryState::Failed);
    EXPECT_NE(view_.Last("reason").find("verify failed"), std::string::npos) << view_.Last("reason");
    EXPECT_FALSE(fs::exists(outDir() / name));
  }
}

std::string ProbeCodec(const fs::path& path) {
  return fixture::ShellOutput("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + Quoted(path));
}

// Each sample format of the WAV target: the codec ffprobe sees, and what the
// samples keep (24 bits and float bit for bit, 16 bits within the dither).
TEST_F(EncoderOptions, WavSampleFormats) {
  const fixture::PcmFormat pcm{48000, 2, 24};
  const auto source = WavSourceAt(dir_ / "tone.wav", pcm, 0.5);
  const std::string sourceMd5 = DecodedMd5(source->path, "s24le");
  struct Case {
    uint16_t bits;
    const char* codec;
    bool exact;  // decodes to the source's 24-bit samples
  };
  for (const Case& c : {Case{0, "pcm_s24le", true}, Case{24, "pcm_s24le", true}, Case{32, "pcm_f32le", true},
                        Case{16, "pcm_s16le", false}}) {
    SCOPED_TRACE(c.bits);
    settings_.wavBits = c.bits;
    const fs::path output = Convert(source, AudioFormat::Wav);
    EXPECT_EQ(ProbeCodec(output), std::string(c.codec) + "\n");
    EXPECT_EQ(DecodedFrames(output), 24000);
    if (c.exact) {
      EXPECT_EQ(DecodedMd5(output, "s24le"), sourceMd5);
    } else {
      const auto wide = fixture::ReadWav(source->path);
      const auto narrow = fixture::ReadWav(output);
      ASSERT_TRUE(wide && narrow);
      std::vector<int32_t> scaled;
      for (int32_t v : wide->samples) scaled.push_back(v / 256);
      EXPECT_LE(fixture::MaxAbsDifference(scaled, narrow->samples), 2);
    }
  }
}

// libopus's rate control: constant packets for CBR, varying ones otherwise;
// each mode and application decodes to the source's length.
TEST_F(EncoderOptions, OpusModesAndApplications) {
  const auto source = NoiseSource(dir_ / "noise.wav");
  struct Case {
    uint16_t mode;
    uint16_t application;
    bool constantPackets;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 0, false}, Case{2, 0, true}, Case{2, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.application));
    settings_.opusMode = c.mode;
    settings_.opusApplication = c.application;
    const fs::path output = Convert(source, AudioFormat::Opus);
    // Distinct packet sizes (side data makes lines of their own, left out).
    const std::string sizes = fixture::ShellOutput("ffprobe -v error -show_entries packet=size -of csv=p=0 " +
                                                   Quoted(output) + " | cut -d, -f1 | grep . | sort -u | wc -l");
    if (c.constantPackets) EXPECT_EQ(std::stoi(sizes), 1);
    else EXPECT_GT(std::stoi(sizes), 3);
    EXPECT_EQ(DecodedFrames(output), (kSourceFrames * 48000 * 2 + kSourceRate) / (2 * kSourceRate));
  }
}

// AAC and MP3 at the source's rate where the encoder takes it (else the
// nearest it takes below, an even divisor first), or mixed to mono. The
// length is n x out / in, rounded to the nearest frame.
TEST_F(EncoderOptions, LossyRatesAndMono) {
  struct Case {
    AudioFormat target;
    uint32_t sourceRate;
    uint32_t setting;  // kLossyRateAsSource or a rate
    bool mono;
    uint32_t expectedRate;
  };
  const Case cases[] = {
      {AudioFormat::Mp3, 48000, kLossyRateAsSource, false, 48000},
      {AudioFormat::Mp3, 22050, kLossyRateAsSource, true, 22050},
      {AudioFormat::Mp3, 88200, kLossyRateAsSource, false, 44100},
      {AudioFormat::Mp3, 96000, kDefaultLossyRate, true, 44100},
      {AudioFormat::Aac, 96000, kLossyRateAsSource, false, 96000},
      {AudioFormat::Aac, 11025, kLossyRateAsSource, true, 16000},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(FormatInfo(c.target).shortName) + std::to_string(c.sourceRate) +
                             (c.mono ? "mono" : "stereo") + std::to_string(c.setting);
    SCOPED_TRACE(name);
    const int64_t frames = c.sourceRate / 2 + 77;
    const auto source = WavSourceAt(dir_ / (name + ".wav"), {c.sourceRate, 2, 16},
                                    static_cast<double>(frames) / c.sourceRate);
    settings_.lossyRate = c.setting;
    settings_.lossyMono = c.mono;
    const fs::path output = Convert(source, c.target);
    EXPECT_EQ(fixture::ShellOutput("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 " +
                                   Quoted(output)),
              std::to_string(c.expectedRate) + "," + (c.mono ? "1" : "2") + "\n");
    const int64_t expected = (frames * c.expectedRate * 2 + c.sourceRate) / (2 * c.sourceRate);
    // ffmpeg trims an MP3 by its LAME header; an m4a's length is its track's
    // duration (its decoder leaves the last frame's padding in).
    if (c.target == AudioFormat::Mp3) {
      EXPECT_EQ(DecodedFrames(output), expected);
    } else {
      EXPECT_EQ(fixture::ShellOutput("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " +
                                     Quoted(output)),
                std::to_string(expected) + "\n");
    }
  }
}

// WavPack and AIFF store the samples bit for bit, 16 and 24 bits, and carry
// the source's tags (APEv2 and the ID3 chunk), as ffprobe reads them.
TEST_F(EncoderOptions, WavPackAndAiffAreExactAndTagged) {
  struct Case {
    AudioFormat target;
    const char* codec16;
    const char* codec24;
  };
  for (const Case& c : {Case{AudioFormat::WavPack, "wavpack", "wavpack"},
                        Case{AudioFormat::Aiff, "pcm_s16be", "pcm_s24be"}}) {
    for (uint16_t bits : {16, 24}) {
      SCOPED_TRACE(std::string(FormatInfo(c.target).shortName) + std::to_string(bits));
      const fs::path plain = dir_ / ("plain" + std::to_string(bits) + ".wav");
      const auto source = WavSourceAt(plain, {44100, 2, bits}, 0.3);
      const fs::path tagged = dir_ / ("tagged" + std::to_string(bits) + ".flac");
      fixture::ShellOutput("ffmpeg -v error -y -i " + Quoted(plain) +
                           " -metadata title='Grey Dawn' -metadata artist=Someone -c:a flac " + Quoted(tagged));
      source->path = tagged;
      source->name = tagged.stem().string();
      source->format = ToInt(AudioFormat::Flac);
      const fs::path output = Convert(source, c.target);
      const std::string pcm = bits == 16 ? "s16le" : "s24le";
      EXPECT_EQ(DecodedMd5(output, pcm), DecodedMd5(plain, pcm));
      EXPECT_EQ(ProbeCodec(output), std::string(bits == 16 ? c.codec16 : c.codec24) + "\n");
      const std::string tags = fixture::ShellOutput("ffprobe -v error -show_entries format_tags -of compact " +
                                                    Quoted(output));
      EXPECT_NE(tags.find("=Grey Dawn"), std::string::npos) << tags;
      EXPECT_NE(tags.find("=Someone"), std::string::npos) << tags;
    }
  }
}

}  // namespace

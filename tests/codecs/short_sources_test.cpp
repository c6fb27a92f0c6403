// Sources of a few samples through the writer into every lossy container,
// and the note for a source that ends before its header says, checked with
// FFmpeg's own tools as an independent reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "codecs/decoded_audio_check.h"
#include "codecs/stage_job.h"
#include "probe/file_entry.h"
#include "support/media_fixture.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string Command(const std::string& line) { return fixture::ShellOutput(line); }

// Frames ffmpeg decodes from the file, mixed to one channel.
long DecodedFrames(const fs::path& file) {
  return std::stol(Command("ffmpeg -v error -i '" + file.string() + "' -ac 1 -f s16le - | wc -c")) / 2;
}

struct ShortCase {
  const char* name;
  fixture::PcmFormat pcm;
  size_t frames;
};

struct Target {
  media::Subtype subtype;
  const char* extension;
  uint32_t rate;
  uint32_t channels;
  // Frames a decoder may give beyond the input: up to a frame, as FFmpeg's
  // MP3 reader gives for a file of a few samples, and AAC's last frame in mp4.
  long padding;
};

TEST(ShortSources, EveryLossyOutputHoldsTheAudioOfAFewSamples) {
  const ShortCase sources[] = {
      {"10 samples at 8 kHz", {8000, 1, 16}, 10},
      {"9 samples of 4 channels", {8000, 4, 16}, 9},
      {"10 samples of 8 bits", {8000, 1, 8}, 10},
      {"12 samples of 24 bits at 96 kHz", {96000, 2, 24}, 12},
      {"1 sample at the output's rate", {44100, 2, 16}, 1},
      // Long enough to take the usual path; its length must stay exact too.
      {"a second at 44.1 kHz", {44100, 2, 16}, 44706},
  };
  const Target targets[] = {{media::Subtype::Mp3, "mp3", 44100, 2, 1152},
                            {media::Subtype::Aac, "m4a", 44100, 2, 1024},
                            {media::Subtype::Opus, "opus", 48000, 2, 0}};
  fixture::TempDir dir;
  for (const ShortCase& source : sources) {
    // Two seconds: room for the longest head taken below.
    const std::vector<int32_t> samples = fixture::MakeSine(source.pcm, 2.0);
    const std::vector<int32_t> head(samples.begin(), samples.begin() + source.frames * source.pcm.channels);
    for (const Target& target : targets) {
      SCOPED_TRACE(std::string(source.name) + " to " + target.extension);
      const auto type = fixture::FirstOutputType(target.subtype, target.rate, target.channels);
      ASSERT_TRUE(type);
      const fs::path output = dir / (std::string("out.") + target.extension);
      std::string error;
      ASSERT_TRUE(fixture::EncodeWithMediaLayer(source.pcm, head, *type, output, &error)) << error;
      const long wanted = std::lround(static_cast<double>(source.frames) * target.rate / source.pcm.sampleRate);
      // At least one audio frame, and no sample lost.
      const long decoded = DecodedFrames(output);
      EXPECT_GE(decoded, std::max(wanted, 1L));
      EXPECT_LE(decoded, wanted + target.padding);
    }
  }
}

TEST(ShortSources, ANoteOnlyWhenTheAudioEndsWellBeforeItsStatedLength) {
  struct Case {
    double decoded;
    double stated;
    const char* note;  // nullptr: none
  };
  const Case cases[] = {
      {2.61, 6.0, "the file ends at 2.6 s of 6 s"},
      {0.05, 1.0, "the file ends at 0 s of 1 s"},
      {5.6, 6.0, nullptr},      // within half a second
      {295.0, 300.0, nullptr},  // within 2 % of a long file
      {280.0, 300.0, "the file ends at 280 s of 300 s"},
      {6.0, 6.0, nullptr},
      {7.0, 6.0, nullptr},      // longer than stated: the decoded length stands
      {3.0, 0.0, nullptr},      // no stated length
      {3.0, NAN, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.decoded) + " of " + std::to_string(c.stated));
    const auto note = ShortfallNote(c.decoded, c.stated);
    if (c.note == nullptr) EXPECT_FALSE(note) << *note;
    else EXPECT_EQ(note.value_or("(none)"), c.note);
  }
}

// An output is read back before it takes its name: one that does not open,
// or holds less (or more) than the decoded audio, fails its row.
TEST(ShortSources, AnOutputMustReadBackAsTheDecodedAudioWhole) {
  fixture::TempDir dir;
  const fs::path decoded = dir / "intermediate.wav";
  const fixture::PcmFormat pcm{44100, 2, 16};
  ASSERT_TRUE(fixture::WriteWav(decoded, pcm, fixture::MakeSine(pcm, 3.0)));
  const auto encode = [&](const std::string& name, const std::string& options) {
    const fs::path out = dir / name;
    Command("ffmpeg -v error -y -i '" + decoded.string() + "' " + options + " '" + out.string() + "'");
    return out;
  };
  const fs::path flac = encode("whole.flac", "");
  const fs::path mp3 = encode("whole.mp3", "-b:a 128k");
  const fs::path shorter = encode("shorter.flac", "-t 2");
  std::vector<uint8_t> bytes = fixture::ReadBytes(flac);
  const fs::path garbage = dir / "garbage.flac";
  ASSERT_TRUE(fixture::WriteBytes(garbage, std::vector<uint8_t>(bytes.size(), 0x5A)));

  struct Case {
    fs::path output;
    bool passes;
    const char* reason;  // how it begins
  };
  const Case cases[] = {
      {flac, true, ""},
      {mp3, true, ""},
      {shorter, false, "the output holds 2 s of the 3 s decoded"},
      {garbage, false, "the output does not read back as audio"},
      {dir / "missing.flac", false, "the output does not read back as audio"},
  };
  FileEntry entry;
  StageJob job;
  job.entry = &entry;
  job.intermediatePath = decoded;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.filename().string());
    std::string reason;
    EXPECT_EQ(CheckEncodedAudio(job, c.output, reason), c.passes) << reason;
    EXPECT_TRUE(reason.starts_with(c.reason)) << reason;
  }
}

}  // namespace

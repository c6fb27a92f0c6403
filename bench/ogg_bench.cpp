// Encodes and decodes one several-minute WAV with the program's Ogg Vorbis
// codecs and with oggenc / oggdec (vorbis-tools, the same libvorbis) at the
// same quality, and prints the times and their ratio.
//
//   ogg_bench [seconds of audio = 180] [quality 1..10 = 5] [runs = 3]
//
// Each side runs `runs` times, alternately, and the best time counts. Both
// wall-clock and processor time (user + system, of this process or of the
// tool's process) are shown: on a busy shared machine the processor time is
// the fairer comparison.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "bench/bench_timing.h"
#include "codecs/ogg_codec_job.h"
#include "codecs/ogg_vorbis_decoder.h"
#include "codecs/ogg_vorbis_encoder.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// Something closer to music than one sine: a few drifting partials per
// channel and a little noise, so the encoder has real work to do.
std::vector<int32_t> MusicLike(const fixture::PcmFormat& pcm, double seconds) {
  const auto frames = static_cast<size_t>(seconds * pcm.sampleRate);
  std::vector<int32_t> out;
  out.reserve(frames * pcm.channels);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 300.0);
  const double partials[] = {110, 220, 330, 440, 660, 990, 1760, 3520};
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / pcm.sampleRate;
    for (uint16_t c = 0; c < pcm.channels; ++c) {
      double v = 0;
      for (size_t k = 0; k < std::size(partials); ++k) {
        const double f = partials[k] * (1.0 + 0.01 * std::sin(0.3 * t + k + c));
        v += 2500.0 / (k + 1) * std::sin(2 * std::numbers::pi * f * t + c);
      }
      v += noise(rng);
      out.push_back(static_cast<int32_t>(std::lround(std::clamp(v, -32768.0, 32767.0))));
    }
  }
  return out;
}

struct Timing {
  double wall = 1e9;
  double cpu = 1e9;
};

using bench::CpuSeconds;

// Runs once and keeps the better wall and processor times in `best`.
// `who` is RUSAGE_SELF for this code, RUSAGE_CHILDREN for a tool.
void Measure(Timing& best, int who, const std::function<bool()>& run) {
  const double cpuStart = CpuSeconds(who);
  const auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  const double wall = bench::SecondsSince(start);
  best.wall = std::min(best.wall, wall);
  best.cpu = std::min(best.cpu, CpuSeconds(who) - cpuStart);
}

void Print(const char* what, const char* tool, const Timing& ours, const Timing& theirs,
           double audioSeconds) {
  std::printf("%s wall: this code %6.3f s (%5.1fx real time), %s %6.3f s (%5.1fx); ratio %.3f\n",
              what, ours.wall, audioSeconds / ours.wall, tool, theirs.wall,
              audioSeconds / theirs.wall, ours.wall / theirs.wall);
  std::printf("%s cpu:  this code %6.3f s, %s %6.3f s; ratio %.3f\n", what, ours.cpu, tool,
              theirs.cpu, ours.cpu / theirs.cpu);
}

}  // namespace

// The program's callback does no more than this per block.
static int IgnoreProgress(uint32_t, int32_t) { return 0; }

int main(int argc, char** argv) {
  const double audioSeconds = argc > 1 ? std::atof(argv[1]) : 180.0;
  const int quality = argc > 2 ? std::atoi(argv[2]) : 5;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  if (std::system("command -v oggenc >/dev/null && command -v oggdec >/dev/null") != 0) {
    std::fprintf(stderr, "oggenc and oggdec (vorbis-tools) are needed\n");
    return 1;
  }

  fixture::TempDir dir;
  const fixture::PcmFormat pcm{44100, 2, 16};
  const fs::path wav = dir / "in.wav";
  if (!fixture::WriteWav(wav, pcm, MusicLike(pcm, audioSeconds))) return 1;
  std::printf("input: %.0f s of 44100 Hz stereo 16-bit, %.1f MB; quality %d; best of %d runs\n",
              audioSeconds, fs::file_size(wav) / 1e6, quality, runs);

  const fs::path ours = dir / "ours.ogg";
  const fs::path theirs = dir / "tools.ogg";
  const std::string encodeCommand = "oggenc -Q -q " + std::to_string(quality) + " -o '" +
                                    theirs.string() + "' '" + wav.string() + "'";
  const std::string decodeCommand =
      "oggdec -Q -o '" + (dir / "tools.wav").string() + "' '" + ours.string() + "'";

  Timing encodeOurs, encodeTools, decodeOurs, decodeTools;
  for (int i = 0; i < runs; ++i) {
    Measure(encodeOurs, RUSAGE_SELF, [&] {
      OggCodecJob job;
      return EncodeWavToOgg(job, wav, ours, kOggOutputChannels, quality / 10.0f, "", IgnoreProgress);
    });
    Measure(encodeTools, RUSAGE_CHILDREN, [&] { return std::system(encodeCommand.c_str()) == 0; });
  }
  for (int i = 0; i < runs; ++i) {
    Measure(decodeOurs, RUSAGE_SELF, [&] {
      OggCodecJob job;
      return DecodeOggToWav(job, ours, dir / "ours.wav", IgnoreProgress);
    });
    Measure(decodeTools, RUSAGE_CHILDREN, [&] { return std::system(decodeCommand.c_str()) == 0; });
  }
  std::printf("ogg size: this code %ju bytes, oggenc %ju bytes\n",
              static_cast<uintmax_t>(fs::file_size(ours)), static_cast<uintmax_t>(fs::file_size(theirs)));
  std::printf("decoded WAV: this code %ju bytes, oggdec %ju bytes\n",
              static_cast<uintmax_t>(fs::file_size(dir / "ours.wav")),
              static_cast<uintmax_t>(fs::file_size(dir / "tools.wav")));
  Print("encode", "oggenc", encodeOurs, encodeTools, audioSeconds);
  Print("decode", "oggdec", decodeOurs, decodeTools, audioSeconds);
  return 0;
}

// What the encoder choices cost against the tools people compare them with,
// on the same long file (pink noise, 44.1 kHz 16-bit stereo WAV): FLAC
// levels 0, 5 and 8 and Verify against `flac -0/-5/-8` and `flac -5 -V`, MP3
// V2 against `ffmpeg -q:a 2`; then the SoX resampler the lossy targets use
// against FFmpeg's default one, 44.1 to 48 kHz: time and the noise floor
// left beside a 1 kHz sine. Wall and CPU time, best of the repeats; the
// program's figures include its first stage (the decode to the
// intermediate file), as a row does.
//
//   encoder_bench [minutes=10] [repeats=2]

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "app/settings.h"
#include "bench/bench_timing.h"
#include "engine/run_conversion.h"
#include "probe/adding_job.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

using Figures = bench::BestFigures;

Figures Ours(const EntryList& rows, const fs::path& dir, int repeats, const std::function<void(Settings&)>& choose) {
  Settings settings = DefaultSettings((dir / "out").string());
  settings.lanes = 1;
  choose(settings);
  return bench::BestOf(repeats, [&] {
    fs::remove_all(dir / "out");
    std::atomic<RunState> state{RunState::Idle};
    RunConversion(MakeRunRequest(settings, rows, dir), nullptr, state);
  });
}

Figures Theirs(const std::string& line, int repeats) {
  return bench::BestOf(repeats, [&] { (void)std::system((line + " > /dev/null 2>&1").c_str()); }, RUSAGE_CHILDREN);
}

void PrintRow(const char* name, const Figures& ours, const Figures& theirs) {
  std::printf("%-22s %8.2f %8.2f %8.2f %8.2f %7.2f %7.2f\n", name, ours.wall, ours.cpu, theirs.wall, theirs.cpu,
              ours.wall / theirs.wall, ours.cpu / theirs.cpu);
}

void Encoders(const fs::path& wav, const fs::path& dir, int repeats) {
  NotAdded problem;
  EntryList rows;
  if (auto entry = AddPath({wav, {}}, problem)) rows.push_back(std::move(entry));
  if (rows.empty()) return;
  const std::string in = "'" + wav.string() + "'";
  const std::string flacOut = " -o '" + (dir / "theirs.flac").string() + "' " + in;
  std::printf("%-22s %8s %8s %8s %8s %7s %7s\n", "ours / theirs", "wall", "cpu", "wall", "cpu", "wall x", "cpu x");
  for (const uint16_t level : {0, 5, 8}) {
    const Figures ours = Ours(rows, dir, repeats, [&](Settings& s) {
      s.exportFormat = ToInt(AudioFormat::Flac);
      s.flacLevel = level;
    });
    const Figures theirs = Theirs("flac -s -f -" + std::to_string(level) + flacOut, repeats);
    PrintRow(("FLAC " + std::to_string(level) + " / flac -" + std::to_string(level)).c_str(), ours, theirs);
  }
  const Figures verified = Ours(rows, dir, repeats, [](Settings& s) {
    s.exportFormat = ToInt(AudioFormat::Flac);
    s.flacVerify = true;
  });
  PrintRow("FLAC 5 Verify / -5 -V", verified, Theirs("flac -s -f -5 -V" + flacOut, repeats));
  const Figures mp3 = Ours(rows, dir, repeats, [](Settings& s) {
    s.exportFormat = ToInt(AudioFormat::Mp3);
    s.mp3Vbr = true;
    s.mp3VbrStep = 2;
  });
  const std::string ffmpeg =
      "ffmpeg -v error -y -i " + in + " -c:a libmp3lame -q:a 2 '" + (dir / "theirs.mp3").string() + "'";
  PrintRow("MP3 V2 / ffmpeg -q:a 2", mp3, Theirs(ffmpeg, repeats));
}

// Resamples `in` (interleaved stereo float) 44.1 to 48 kHz with or without soxr.
std::vector<float> Resample(const std::vector<float>& in, bool sox) {
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* swr = nullptr;
  swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, 48000, &stereo, AV_SAMPLE_FMT_FLT, 44100, 0, nullptr);
  if (sox) {
    // As the program sets it up (codecs/media_writer.cpp).
    av_opt_set(swr, "resampler", "soxr", 0);
    av_opt_set_int(swr, "precision", 28, 0);
  }
  std::vector<float> out;
  if (swr == nullptr || swr_init(swr) < 0) {
    swr_free(&swr);
    return out;
  }
  const int inFrames = static_cast<int>(in.size() / 2);
  out.resize((static_cast<size_t>(inFrames) * 48000 / 44100 + 4096) * 2);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data());
  uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
  int got = swr_convert(swr, &dst, static_cast<int>(out.size() / 2), &src, inFrames);
  if (got >= 0) {
    uint8_t* tail = reinterpret_cast<uint8_t*>(out.data() + 2 * static_cast<size_t>(got));
    const int more = swr_convert(swr, &tail, static_cast<int>(out.size() / 2) - got, nullptr, 0);
    got += std::max(more, 0);
  }
  out.resize(2 * static_cast<size_t>(std::max(got, 0)));
  swr_free(&swr);
  return out;
}

// What is left of the left channel once the best-fitting 1 kHz sine is
// taken out, in dB below that sine (the middle of the signal only).
double NoiseFloorDb(const std::vector<float>& out) {
  const size_t frames = out.size() / 2;
  const size_t from = frames / 10, to = frames - frames / 10;
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (size_t i = from; i < to; ++i) {
    const double phase = 2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000;
    const double s = std::sin(phase), c = std::cos(phase), y = out[2 * i];
    ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double residual = 0, signal = 0;
  for (size_t i = from; i < to; ++i) {
    const double phase = 2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000;
    const double fit = a * std::sin(phase) + b * std::cos(phase);
    residual += (out[2 * i] - fit) * (out[2 * i] - fit);
    signal += fit * fit;
  }
  return 10 * std::log10(residual / signal);
}

void Resamplers(double minutes, int repeats) {
  const size_t frames = static_cast<size_t>(minutes * 60 * 44100);
  std::vector<float> sine(frames * 2);
  for (size_t i = 0; i < frames; ++i)
    sine[2 * i] = sine[2 * i + 1] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100));
  std::printf("\n44.1 -> 48 kHz, %.1f min stereo  %8s %8s %12s\n", minutes, "wall", "cpu", "noise floor");
  for (const bool sox : {true, false}) {
    std::vector<float> out;
    const Figures figures = bench::BestOf(repeats, [&] { out = Resample(sine, sox); });
    std::printf("%-32s %8.2f %8.2f %9.1f dB   (%zu frames out)\n", sox ? "soxr, precision 28" : "FFmpeg's default",
                figures.wall, figures.cpu, NoiseFloorDb(out), out.size() / 2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  fixture::TempDir dir;
  const fs::path wav = dir / "long.wav";
  const std::string make = "ffmpeg -v error -y -f lavfi -i 'anoisesrc=color=pink:amplitude=0.3:sample_rate=44100:seed=1:"
                           "duration=" + std::to_string(minutes * 60) + "' -ac 2 -c:a pcm_s16le '" + wav.string() + "'";
  if (std::system(make.c_str()) != 0) return 1;
  std::printf("%.1f-minute WAV (pink noise, 44.1 kHz 16-bit stereo), one lane, best of %d\n", minutes, repeats);
  Encoders(wav, dir.path(), repeats);
  Resamplers(minutes, repeats);
  return 0;
}

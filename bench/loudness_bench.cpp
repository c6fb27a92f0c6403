// What measuring loudness costs. A long FLAC is converted to MP3, AAC, Ogg
// and Opus with and without the meter (wall and CPU time, and the share the
// meter adds, which includes decoding the lossy output to measure what was
// written; that read-back alone is also given as a share of the row); the
// first stage alone runs with no meter, a sample-peak meter
// and a true-peak meter; then the --loudness scan of several files is timed
// against `loudgain -s e` on the same files.
//
//   loudness_bench [minutes=10] [files=20] [seconds-per-file=60] [repeats=2]

#include <ebur128.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "bench/bench_timing.h"
#include "codecs/decode_stage.h"
#include "codecs/decoded_audio_check.h"
#include "codecs/loudness_meter.h"
#include "codecs/stage_job.h"
#include "engine/loudness_scan.h"
#include "engine/run_conversion.h"
#include "probe/adding_job.h"
#include "codecs/wav_writer.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

using Figures = bench::BestFigures;

// Makes a stereo FLAC of pink noise. The same seed gives the same noise again, and different seeds
// keep the files from being copies of each other. False means that ffmpeg could not be run or
// failed.
bool MakeNoise(const fs::path& path, double seconds, int seed) {
  const std::string line = "ffmpeg -v error -y -f lavfi -i 'anoisesrc=color=pink:amplitude=0.3:sample_rate=44100:seed=" +
                           std::to_string(seed) + ":duration=" + std::to_string(seconds) + "' -ac 2 -c:a flac '" +
                           path.string() + "'";
  return std::system(line.c_str()) == 0;
}

// Probes each path into an entry, in the order given. A refused path is reported and left out, so
// the result can be shorter than the input, or empty.
EntryList Rows(const std::vector<fs::path>& paths) {
  EntryList rows;
  for (const fs::path& path : paths) {
    NotAdded problem;
    if (auto entry = AddPath({path, {}}, problem)) rows.push_back(std::move(entry));
    else std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.reason.c_str());
  }
  return rows;
}

// Runs with and without the meter alternate, so a busy spell on the machine
// weighs on both alike; the best of each counts.
void ConversionCost(const EntryList& rows, const fs::path& dir, int repeats) {
  std::printf("%-6s %10s %10s %10s %10s %8s %8s %10s %8s\n", "target", "wall off", "wall on", "cpu off", "cpu on",
              "wall +%", "cpu +%", "read-back", "of row %");
  for (const auto& [target, name] : {std::pair{AudioFormat::Mp3, "mp3"}, {AudioFormat::Aac, "m4a"},
                                     {AudioFormat::Ogg, "ogg"}, {AudioFormat::Opus, "opus"}}) {
    Figures figures[2] = {{1e30, 1e30}, {1e30, 1e30}};
    for (int round = 0; round < repeats; ++round) {
      for (int measure = 0; measure < 2; ++measure) {
        Settings settings = DefaultSettings((dir / "out").string());
        settings.exportFormat = static_cast<uint16_t>(ToInt(target));
        settings.lanes = 1;
        settings.loudnessMode = static_cast<uint16_t>(measure ? LoudnessMode::Track : LoudnessMode::Off);
        const Figures once = bench::BestOf(1, [&] {
          fs::remove_all(dir / "out");
          std::atomic<RunState> state{RunState::Idle};
          RunConversion(MakeRunRequest(settings, rows, dir), nullptr, state);
        });
        figures[measure].wall = std::min(figures[measure].wall, once.wall);
        figures[measure].cpu = std::min(figures[measure].cpu, once.cpu);
      }
    }
    // The read-back measure of the last output, alone.
    const fs::path output = dir / "out" / (rows.front()->name + "." + name);
    const Figures readBack = bench::BestOf(repeats, [&] {
      LoudnessMeter meter(/*truePeak=*/false, /*range=*/false);
      std::string reason;
      if (!MeasureEncodedAudio(output, meter, reason)) std::fprintf(stderr, "%s: %s\n", output.c_str(), reason.c_str());
    });
    std::printf("%-6s %10.2f %10.2f %10.2f %10.2f %8.1f %8.1f %10.2f %8.1f\n", name, figures[0].wall, figures[1].wall,
                figures[0].cpu, figures[1].cpu, 100 * (figures[1].wall / figures[0].wall - 1),
                100 * (figures[1].cpu / figures[0].cpu - 1), readBack.wall, 100 * readBack.wall / figures[1].wall);
  }
}

// The first stage alone: what the meter adds to a decode, and true peak's share.
void MeterCost(const FileEntry& entry, const fs::path& dir, int repeats) {
  // The order matches kind in the loop below. Sample peak minus "sample, no LRA" is the cost of
  // the range, and true peak minus sample peak that of true peak, since both of these measure the
  // range.
  constexpr const char* kKinds[] = {"none", "sample, no LRA", "sample peak", "true peak"};
  std::printf("\nfirst stage of %s\n%-14s %10s %10s\n", entry.path.filename().c_str(), "meter", "wall", "cpu");
  for (int kind = 0; kind < 4; ++kind) {
    // The job and meter are built anew for each repeat, so no measurement carries over from the
    // one before.
    const Figures figures = bench::BestOf(repeats, [&] {
      StageJob job;
      job.entry = &entry;
      job.intermediatePath = dir / "intermediate.wav";
      LoudnessMeter meter(/*truePeak=*/kind == 3, /*range=*/kind != 1);
      // For kind 0 the meter exists but is not handed to the job, which gives the plain decode to
      // compare with.
      if (kind > 0) job.loudness = &meter;
      std::string reason;
      DecodeStage(job).DecodeToWav(reason);
    });
    std::printf("%-14s %10.2f %10.2f\n", kKinds[kind], figures.wall,
                figures.cpu);
  }
}

// The meter alone on PCM in memory, against libebur128 measuring the same
// figures (integrated loudness, sample peak) as the meter did before.
void MeterAlone(int repeats) {
  constexpr uint32_t kRate = 44100;
  // 44100 * 60 = 2,646,000 frames. This must agree with the 60.0 s passed to MakeSine below,
  // because libebur128 is told to read this many frames from the same bytes.
  constexpr size_t kFrames = kRate * 60;
  std::printf("\nmeter alone, 60 s of stereo in memory  ns/frame\n");
  for (const uint16_t bits : {16, 24}) {
    const fixture::PcmFormat pcm{kRate, 2, bits};
    // Generated and packed once, outside the timed blocks, so that both sides read identical PCM.
    const std::vector<uint8_t> bytes = fixture::PackPcm(fixture::MakeSine(pcm, 60.0, 997.0), bits);
    const Figures ours = bench::BestOf(repeats, [&] {
      // True peak and range are off to match the mode flags given to libebur128 below.
      LoudnessMeter meter(/*truePeak=*/false, /*range=*/false);
      meter.Start(PcmFormatBlock(2, kRate, bits));
      meter.Add(bytes.data(), bytes.size());
      (void)meter.Figures();
    });
    // Allocated ahead of the timing, but filled inside it: libebur128 takes no packed 24-bit
    // samples, so the conversion is part of its cost.
    std::vector<float> floats(kFrames * 2);
    const Figures theirs = bench::BestOf(repeats, [&] {
      ebur128_state* state = ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM);
      if (bits == 16) {
        ebur128_add_frames_short(state, reinterpret_cast<const short*>(bytes.data()), kFrames);
      } else {
        for (size_t i = 0; i < floats.size(); ++i) {
          const uint8_t* p = bytes.data() + 3 * i;
          // The three little-endian bytes go into the top 24 bits of an int32, which puts the sign
          // bit in place, and dividing by 2^31 scales to -1..1. Bytes 00 00 40 become 0x40000000,
          // or 0.5, and 00 00 80 become -1.0. The unsigned cast keeps the top byte's shift out of
          // int's sign bit.
          floats[i] = static_cast<float>(static_cast<int32_t>(p[0] << 8 | p[1] << 16 | static_cast<uint32_t>(p[2]) << 24)) /
                      2147483648.0f;
        }
        ebur128_add_frames_float(state, floats.data(), kFrames);
      }
      double lufs = 0;
      // The value is not used. The call is here so that the final gating is timed too, as
      // Figures() is on the other side.
      ebur128_loudness_global(state, &lufs);
      ebur128_destroy(&state);
    });
    // Processor seconds to nanoseconds per frame, a frame being both channels: 0.02646 s over
    // 2,646,000 frames prints 10.00.
    std::printf("%2u-bit   meter %6.2f   libebur128 %6.2f\n", bits, 1e9 * ours.cpu / kFrames,
                1e9 * theirs.cpu / kFrames);
  }
}

void ScanAgainstLoudgain(const std::vector<fs::path>& files, const fs::path& dir, int repeats) {
  // Probing is done before the clock starts, so our time covers ScanLoudness alone, while
  // loudgain's includes starting a process and opening the files.
  const EntryList rows = Rows(files);
  const Figures ours = bench::BestOf(repeats, [&] { ScanLoudness(rows, false, dir); });
  std::string line = "loudgain -s e -q";
  for (const fs::path& file : files) line += " '" + file.string() + "'";
  line += " > /dev/null 2>&1";
  // loudgain works in a child process, so its processor time is found under RUSAGE_CHILDREN and
  // not in this process's own usage.
  const Figures theirs = bench::BestOf(repeats, [&] { (void)std::system(line.c_str()); }, RUSAGE_CHILDREN);
  // The ratios are ours over loudgain's, so below 1.0 means the scan is faster.
  std::printf("\n%zu files     %10s %10s\n--loudness    %10.2f %10.2f\nloudgain -s e %10.2f %10.2f\nratio         %10.2f "
              "%10.2f   (goal <= 1.0)\n",
              files.size(), "wall", "cpu", ours.wall, ours.cpu, theirs.wall, theirs.cpu, ours.wall / theirs.wall,
              ours.cpu / theirs.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10;
  const int files = argc > 2 ? std::atoi(argv[2]) : 20;
  const double secondsPerFile = argc > 3 ? std::atof(argv[3]) : 60;
  // At least one repeat, or ConversionCost would print its 1e30 start values.
  const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 2;
  fixture::TempDir dir;
  const fs::path longFile = dir / "long.flac";
  if (!MakeNoise(longFile, minutes * 60, 1)) return 1;
  const EntryList rows = Rows({longFile});
  // AddPath may have refused the file, and rows.front() below needs an entry.
  if (rows.empty()) return 1;
  std::printf("%.1f-minute FLAC, one lane, best of %d\n", minutes, repeats);
  ConversionCost(rows, dir.path(), repeats);
  MeterCost(*rows.front(), dir.path(), repeats);
  MeterAlone(repeats);
  std::vector<fs::path> scanned;
  for (int i = 0; i < files; ++i) {
    scanned.push_back(dir / ("f" + std::to_string(i) + ".flac"));
    // Seeds start at 2 because the long file used 1.
    if (!MakeNoise(scanned.back(), secondsPerFile, i + 2)) return 1;
  }
  ScanAgainstLoudgain(scanned, dir.path(), repeats);
  return 0;
}

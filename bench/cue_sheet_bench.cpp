// How long adding a CUE sheet takes when it names its image in many FILE
// entries (a hostile or badly made sheet): every distinct file is probed
// once, so the time follows the sheet's length, not probes × entries.
// Prints wall and processor seconds per sheet size.
//
//   cue_sheet_bench [largest-number-of-FILE-entries=20000]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "probe/cue_tracks.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 20000;
  fixture::TempDir dir;
  const fixture::PcmFormat cd{44100, 2, 16};
  if (!fixture::WriteWav(dir / "image.wav", cd, fixture::MakeSine(cd, 60.0))) return 1;
  std::printf("%10s %10s %10s %8s\n", "FILE lines", "wall s", "cpu s", "rows");
  for (int entries = largest / 16; entries <= largest; entries *= 2) {
    std::string sheet;
    for (int i = 0; i < entries; ++i) sheet += "FILE \"image.wav\" WAVE\n";
    sheet += "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    if (!fixture::WriteText(dir / "many.cue", sheet)) return 1;
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = bench::CpuSeconds(RUSAGE_SELF);
    std::vector<std::unique_ptr<FileEntry>> rows;
    std::string error;
    if (!AddCueSheet(dir / "many.cue", GapPlacement::PreviousTrack, rows, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::printf("%10d %10.3f %10.3f %8zu\n", entries + 1, bench::SecondsSince(wall),
                bench::CpuSeconds(RUSAGE_SELF) - cpu, rows.size());
  }
  return 0;
}

// Several files at once: converts a batch of generated files with
// zentavo-convert on one lane and on N lanes, and with `xargs -P N ffmpeg` on
// the same files, and prints wall time, processor time and peak memory of
// each, with the ratios. Figures only; nothing here is a test.
//
//   lanes_bench ZENTAVO_CONVERT [seconds-per-file=90] [files=8] [lanes=cores]

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"

namespace fs = std::filesystem;

namespace {

using Figures = bench::CommandFigures;

// Wraps a path in single quotes for the shell, so that a name with a space such as "track 1.flac"
// stays one argument. The path itself must hold no single quote.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The last figure is the speed-up over one lane: 40 s on one lane against 10 s here prints 4.00x.
// The one-lane row passes itself as the base and so prints 1.00x.
void Print(const char* what, const Figures& f, const Figures& oneLane) {
  std::printf("  %-22s wall %7.2f s  cpu %7.2f s  peak %6.1f MiB  wall vs 1 lane %5.2fx%s\n", what, f.wall, f.cpu,
              f.peakMiB, oneLane.wall / f.wall, f.ok ? "" : "  (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ZENTAVO_CONVERT [seconds-per-file=90] [files=8] [lanes=cores]\n", argv[0]);
    return 2;
  }
  const fs::path program = fs::absolute(argv[1]);
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 90;
  const int files = argc > 3 ? std::atoi(argv[3]) : 8;
  // hardware_concurrency may return 0 when the core count is unknown, hence the floor of one lane.
  const int lanes = argc > 4 ? std::atoi(argv[4]) : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (std::system("command -v ffmpeg >/dev/null") != 0) {
    std::fprintf(stderr, "ffmpeg is needed to make the files and to compare with\n");
    return 1;
  }

  const fs::path dir = fs::temp_directory_path() / "zentavo-lanes-bench";
  // The folder name is fixed, so files left by a run that stopped early are cleared before new
  // ones are made.
  fs::remove_all(dir);
  fs::create_directories(dir / "src");
  // Files of slightly different lengths, around the asked one, with noise so
  // the encoders have work to do.
  std::vector<fs::path> flac, wav;
  for (int i = 0; i < files; ++i) {
    // Integer arithmetic, left to right: 90 s gives 90, 112 and 135 s in turn, so lanes do not all
    // finish together.
    const int length = seconds + (i % 3) * seconds / 4;
    const std::string source = "-f lavfi -i 'sine=f=" + std::to_string(220 + 110 * i) + ":d=" +
                               std::to_string(length) + "' -f lavfi -i 'anoisesrc=a=0.05:d=" + std::to_string(length) +
                               "' -filter_complex amix=inputs=2 -ar 44100 -ac 2";
    flac.push_back(dir / "src" / ("track " + std::to_string(i + 1) + ".flac"));
    wav.push_back(dir / "src" / ("track " + std::to_string(i + 1) + ".wav"));
    for (const fs::path& out : {flac.back(), wav.back()}) {
      if (std::system(("ffmpeg -v error -y " + source + " " + Quoted(out)).c_str()) != 0) return 1;
    }
  }
  std::printf("%d files of %d to %d s, 44100 Hz stereo; %d lanes; %u processor cores\n", files, seconds,
              seconds + 2 * seconds / 4, lanes, std::thread::hardware_concurrency());

  // States one conversion twice, as options for the program and for ffmpeg. The bit rate in
  // ffmpegArgs has to match the one the lambda below picks from format.
  struct Route {
    const char* name;
    const std::vector<fs::path>* sources;
    const char* format;
    const char* ffmpegArgs;
    const char* extension;
  };
  const Route routes[] = {
      {"FLAC to MP3 160 kbps", &flac, "mp3", "-c:a libmp3lame -b:a 160k", "mp3"},
      {"WAV to AAC 128 kbps", &wav, "aac", "-c:a aac -b:a 128k", "m4a"},
  };
  for (const Route& route : routes) {
    std::string list;
    for (const fs::path& source : *route.sources) list += " " + Quoted(source);
    // Clearing the output happens before the measured command. The folder is named by lane count
    // alone, so this also removes what the previous route left there.
    const auto ours = [&](int n) {
      const fs::path out = dir / ("out-" + std::to_string(n));
      fs::remove_all(out);
      return bench::MeasureCommand(Quoted(program) + " -y -j " + std::to_string(n) + " -f " + route.format + " -b " +
                     (std::string(route.format) == "mp3" ? "160" : "128") + " -o " + Quoted(out) + list +
                     " >/dev/null 2>&1");
    };
    const Figures one = ours(1);
    const Figures many = ours(lanes);
    const fs::path out = dir / "out-ffmpeg";
    fs::remove_all(out);
    // ffmpeg does not create a missing output folder.
    fs::create_directories(out);
    // Changing into src makes ls print bare names, and the extension without its dot selects this
    // route's files, as both kinds share the folder. With -d '\n' each line is one name, spaces
    // included, and the results are named like "track 1.flac.mp3".
    const std::string xargs = "cd " + Quoted(dir / "src") + " && ls *." + route.sources->front().extension().string().substr(1) +
                              " | xargs -d '\\n' -P " + std::to_string(lanes) +
                              " -I{} ffmpeg -v error -y -i {} " + route.ffmpegArgs + " " + Quoted(out) + "/{}." +
                              route.extension;
    const Figures tool = bench::MeasureCommand(xargs);

    std::printf("%s\n", route.name);
    Print("1 lane", one, one);
    Print((std::to_string(lanes) + " lanes").c_str(), many, one);
    Print(("xargs -P" + std::to_string(lanes) + " ffmpeg").c_str(), tool, one);
    // Below 1.00 in the first ratio means the program beat xargs.
    std::printf("  %d lanes take %.2f times the wall time of xargs -P%d ffmpeg; peak memory %.2f times 1 lane\n",
                lanes, many.wall / tool.wall, lanes, many.peakMiB / one.peakMiB);
  }
  fs::remove_all(dir);
  return 0;
}

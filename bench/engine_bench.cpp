// Converts a generated batch through each route with the engine and with the
// ffmpeg command line, and prints wall time, CPU time and peak memory of both.
// Each conversion runs in a child process so its figures are its own. With
// --cli the engine runs behind the zentavo-convert program instead of in
// process.
//
// --only keeps the routes whose name contains the text (e.g. "opus").
//
//   engine_bench [--cli path/to/zentavo-convert] [--only TEXT] [minutes-per-file=2] [files=3]
//                [longest-minutes=20]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "app/settings.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Figures {
  double wall = 0;
  double cpu = 0;
  long peakKiB = 0;
  bool ok = false;
};

// Runs `work` in a child process and measures it.
Figures Measure(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Figures f;
  f.wall = bench::SecondsSince(start);
  f.cpu = bench::CpuSeconds(usage);
  f.peakKiB = usage.ru_maxrss;
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return f;
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

bool RunEngine(const std::vector<fs::path>& sources, AudioFormat target, const fs::path& out,
               const fs::path& temp) {
  Settings settings = DefaultSettings(out.string());
  settings.exportFormat = ToInt(target);
  settings.lanes = 1;
  EntryList rows;
  // Added as the dialog adds them, so each source takes its own route.
  for (const fs::path& source : sources) {
    std::shared_ptr<FileEntry> row = AddFile(source);
    if (!row) return false;
    rows.push_back(std::move(row));
  }
  std::atomic<RunState> state{RunState::Idle};
  RunConversion(MakeRunRequest(settings, rows, temp.parent_path()), nullptr, state);
  for (const auto& row : rows)
    if (row->state != EntryState::Done) return false;
  return true;
}

bool RunCli(const std::string& cli, const std::vector<fs::path>& sources, AudioFormat target, const fs::path& out) {
  // The command line names a target by its badge in lower case.
  std::string format(FormatInfo(target).shortName);
  for (char& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string command = cli + " -y -f " + format + " -o '" + out.string() + "'";
  for (const fs::path& source : sources) command += " '" + source.string() + "'";
  return Shell(command + " > /dev/null");
}

struct Route {
  const char* name;
  const char* sourceExt;
  AudioFormat target;
  const char* ffmpegArgs;  // encoder options for the same target
};

}  // namespace

int main(int argc, char** argv) {
  std::string cli;
  std::string only;
  while (argc > 2 && (std::string(argv[1]) == "--cli" || std::string(argv[1]) == "--only")) {
    (std::string(argv[1]) == "--cli" ? cli : only) = argv[2];
    argc -= 2;
    argv += 2;
  }
  const double minutes = argc > 1 ? std::atof(argv[1]) : 2.0;
  const int files = argc > 2 ? std::atoi(argv[2]) : 3;
  const double longest = argc > 3 ? std::atof(argv[3]) : 20.0;
  std::printf("engine: %s\n", cli.empty() ? "in process" : cli.c_str());
  fixture::TempDir dir;
  const fs::path corpus = dir / "corpus";
  fs::create_directories(corpus);

  // The corpus: sines as WAV, and the same audio as MP3 and FLAC sources.
  std::printf("corpus: %d files x %.1f min\n", files, minutes);
  const fixture::PcmFormat pcm{44100, 2, 16};
  for (int i = 0; i < files; ++i) {
    const fs::path wav = corpus / ("track" + std::to_string(i) + ".wav");
    fixture::WriteWav(wav, pcm, fixture::MakeSine(pcm, minutes * 60, 220.0 + 110 * i));
    Shell("ffmpeg -loglevel error -y -i '" + wav.string() + "' -c:a libmp3lame -b:a 192k '" +
          (corpus / ("track" + std::to_string(i) + ".mp3")).string() + "'");
    Shell("ffmpeg -loglevel error -y -i '" + wav.string() + "' '" +
          (corpus / ("track" + std::to_string(i) + ".flac")).string() + "'");
    Shell("ffmpeg -loglevel error -y -i '" + wav.string() + "' -c:a libvorbis -q:a 5 '" +
          (corpus / ("track" + std::to_string(i) + ".ogg")).string() + "'");
  }

  const Route routes[] = {
      {"wav->mp3", ".wav", AudioFormat::Mp3, "-c:a libmp3lame -b:a 160k -ar 44100 -ac 2"},
      {"wav->aac", ".wav", AudioFormat::Aac, "-c:a aac -b:a 128k -ar 44100 -ac 2"},
      {"wav->flac", ".wav", AudioFormat::Flac, "-c:a flac"},
      {"wav->alac", ".wav", AudioFormat::Alac, "-c:a alac"},
      {"mp3->flac", ".mp3", AudioFormat::Flac, "-c:a flac"},
      {"flac->mp3", ".flac", AudioFormat::Mp3, "-c:a libmp3lame -b:a 160k -ar 44100 -ac 2"},
      {"flac->wav", ".flac", AudioFormat::Wav, "-c:a pcm_s16le"},
      // Quality step 5 is Vorbis quality 0.5, which ffmpeg's libvorbis calls 5.
      {"wav->ogg", ".wav", AudioFormat::Ogg, "-c:a libvorbis -q:a 5 -ac 2"},
      {"mp3->ogg", ".mp3", AudioFormat::Ogg, "-c:a libvorbis -q:a 5 -ac 2"},
      {"ogg->flac", ".ogg", AudioFormat::Flac, "-c:a flac"},
      // The default Opus rate, 128 kbps; ffmpeg resamples to 48 kHz itself.
      {"wav->opus", ".wav", AudioFormat::Opus, "-c:a libopus -b:a 128k"},
      {"flac->opus", ".flac", AudioFormat::Opus, "-c:a libopus -b:a 128k"},
  };
  std::printf("%-10s %9s %9s %9s | %9s %9s %9s | %6s %6s\n", "route", "wall s", "cpu s", "peak MiB", "ff wall",
              "ff cpu", "ff MiB", "wall x", "cpu x");
  for (const Route& route : routes) {
    if (std::string(route.name).find(only) == std::string::npos) continue;
    std::vector<fs::path> sources;
    for (int i = 0; i < files; ++i) sources.push_back(corpus / ("track" + std::to_string(i) + route.sourceExt));
    const fs::path ours = dir / "ours";
    const fs::path theirs = dir / "ffmpeg";
    fs::remove_all(ours);
    fs::remove_all(theirs);
    fs::create_directories(ours);
    fs::create_directories(theirs);
    const std::string ext(OutputExtension(route.target));

    const Figures engine = Measure([&] {
      return cli.empty() ? RunEngine(sources, route.target, ours, dir / "output.wav")
                         : RunCli(cli, sources, route.target, ours);
    });
    const Figures ffmpeg = Measure([&] {
      for (const fs::path& source : sources) {
        const std::string command = "ffmpeg -loglevel error -y -i '" + source.string() + "' " + route.ffmpegArgs +
                                    " '" + (theirs / (source.stem().string() + "." + ext)).string() + "'";
        if (!Shell(command)) return false;
      }
      return true;
    });
    // ffmpeg runs as a grandchild: its memory shows in RUSAGE_CHILDREN of the
    // child, which wait4 folds into the figures above.
    std::printf("%-10s %9.2f %9.2f %9.1f | %9.2f %9.2f %9.1f | %6.2f %6.2f%s\n", route.name, engine.wall,
                engine.cpu, engine.peakKiB / 1024.0, ffmpeg.wall, ffmpeg.cpu, ffmpeg.peakKiB / 1024.0,
                ffmpeg.wall > 0 ? engine.wall / ffmpeg.wall : 0.0, ffmpeg.cpu > 0 ? engine.cpu / ffmpeg.cpu : 0.0,
                engine.ok && ffmpeg.ok ? "" : "  (failed)");
  }

  if (!only.empty()) return 0;  // a chosen few routes: no memory series

  // Peak memory against file length, one route.
  std::printf("\npeak memory of wav->mp3 by file length\n");
  for (double length : {1.0, 10.0, longest}) {
    const fs::path wav = corpus / "long.wav";
    fixture::WriteWav(wav, pcm, fixture::MakeSine(pcm, length * 60));
    const fs::path ours = dir / "ours";
    fs::remove_all(ours);
    fs::create_directories(ours);
    const Figures f = Measure([&] {
      return cli.empty() ? RunEngine({wav}, AudioFormat::Mp3, ours, dir / "output.wav")
                         : RunCli(cli, {wav}, AudioFormat::Mp3, ours);
    });
    std::printf("%5.0f min: %7.1f MiB peak, %6.2f s\n", length, f.peakKiB / 1024.0, f.wall);
  }
  return 0;
}

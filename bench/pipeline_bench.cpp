// Both stages of a row at once against one after the other: converts a long
// stereo FLAC to MP3, AAC, Opus, Ogg Vorbis and FLAC with the stages
// overlapped and in turn, and with ffmpeg (oggenc for Ogg) on the same file;
// then a batch of files on two lanes against `xargs -P2 ffmpeg`. Runs are
// paired (the three ways of one route one after another, the order turned
// each round) and the medians printed with the ratios. Figures only;
// nothing here is a test.
//
//   pipeline_bench [minutes=10] [rounds=3] [batch-files=8] [batch-seconds=90] [intermediate-folder=temporary]
//                  [route=all]
//
// The intermediate files go where the program puts them by default, the
// temporary folder; a folder in memory (/dev/shm) shows what writing them to
// a disk costs. A route named by its extension (mp3, m4a, opus, ogg or flac) runs that one file
// route alone and no batch, for work on one encoder.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "bench/bench_timing.h"
#include "engine/run_conversion.h"
#include "engine/run_request.h"
#include "probe/file_detection.h"

namespace fs = std::filesystem;

namespace {

using Figures = bench::CommandFigures;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A sine under noise, so that the encoders have work to do.
bool MakeSource(const fs::path& path, int seconds, int tone) {
  const std::string d = std::to_string(seconds);
  const std::string line = "ffmpeg -v error -y -f lavfi -i 'sine=f=" + std::to_string(tone) + ":d=" + d +
                           "' -f lavfi -i 'anoisesrc=a=0.05:d=" + d +
                           "' -filter_complex amix=inputs=2 -ar 44100 -ac 2 -c:a flac " + Quoted(path);
  return std::system(line.c_str()) == 0;
}

struct Route {
  const char* name;
  AudioFormat target;
  const char* extension;
  std::string tool;  // the peer's command line, with {in} and {out}
};

// Settings that ask for what the peers' command lines ask for.
Settings BenchSettings(const fs::path& out, AudioFormat target, size_t lanes) {
  Settings settings = DefaultSettings(out.string());
  settings.exportFormat = ToInt(target);
  settings.mp3BitRate = 192;
  settings.mp3Vbr = false;
  settings.aacBitRate = 128;
  settings.opusBitRate = 128;
  settings.oggQuality = 4;
  settings.flacLevel = 5;
  settings.lanes = static_cast<uint16_t>(lanes);
  return settings;
}

// One run of this program in this process, the processor time of all its threads.
Figures RunOurs(const std::vector<fs::path>& sources, const fs::path& out, AudioFormat target, size_t lanes,
                bool overlap, const fs::path& scratch) {
  fs::remove_all(out);
  fs::create_directories(out);
  EntryList rows;
  for (const fs::path& source : sources) {
    std::shared_ptr<FileEntry> row = AddFile(source);
    if (!row) return {};
    rows.push_back(std::move(row));
  }
  RunRequest request = MakeRunRequest(BenchSettings(out, target, lanes), rows, scratch);
  request.overlapStages = overlap;
  std::atomic<RunState> state{RunState::Idle};
  const double cpu = bench::CpuSeconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  RunConversion(request, nullptr, state);
  Figures f;
  f.wall = bench::SecondsSince(start);
  f.cpu = bench::CpuSeconds(RUSAGE_SELF) - cpu;
  f.ok =
      std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row->state == EntryState::Done; });
  return f;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Medians {
  double wall = 0;
  double cpu = 0;
  bool ok = true;
};

// The three ways, `rounds` times each, the order turned every round.
std::vector<Medians> Paired(const std::vector<std::function<Figures()>>& ways, int rounds) {
  std::vector<std::vector<double>> walls(ways.size()), cpus(ways.size());
  std::vector<Medians> result(ways.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < ways.size(); ++i) {
      const size_t way = (i + static_cast<size_t>(round)) % ways.size();
      const Figures f = ways[way]();
      walls[way].push_back(f.wall);
      cpus[way].push_back(f.cpu);
      result[way].ok = result[way].ok && f.ok;
    }
  }
  for (size_t way = 0; way < ways.size(); ++way) {
    result[way].wall = Median(walls[way]);
    result[way].cpu = Median(cpus[way]);
  }
  return result;
}

void PrintLine(const char* what, const Medians& m, const Medians& peer) {
  std::printf("  %-16s wall %7.2f s  cpu %7.2f s  wall %5.2fx  cpu %5.2fx of the peer%s\n", what, m.wall,
              m.cpu, m.wall / peer.wall, m.cpu / peer.cpu, m.ok ? "" : "  (FAILED)");
}

void SingleFile(const fs::path& dir, const fs::path& scratch, int minutes, int rounds,
                const std::string& only) {
  const fs::path source = dir / "album.flac";
  if (!MakeSource(source, minutes * 60, 330)) return;
  const Route routes[] = {
      {"FLAC to MP3 192 kbps", AudioFormat::Mp3, "mp3",
       "ffmpeg -v error -y -i {in} -c:a libmp3lame -b:a 192k {out}"},
      {"FLAC to AAC 128 kbps", AudioFormat::Aac, "m4a",
       "ffmpeg -v error -y -i {in} -c:a aac -b:a 128k {out}"},
      {"FLAC to Opus 128 kbps", AudioFormat::Opus, "opus",
       "ffmpeg -v error -y -i {in} -c:a libopus -b:a 128k {out}"},
      {"FLAC to Ogg q4", AudioFormat::Ogg, "ogg", "oggenc -Q -q 4 -o {out} {in}"},
      {"FLAC to FLAC 5", AudioFormat::Flac, "flac",
       "ffmpeg -v error -y -i {in} -c:a flac -compression_level 5 {out}"},
  };
  std::printf("one file: %d min, 44100 Hz stereo FLAC; median of %d paired rounds\n", minutes, rounds);
  for (const Route& route : routes) {
    if (!only.empty() && only != route.extension) continue;
    const fs::path peerOut = dir / (std::string("peer.") + route.extension);
    const std::string peer = Replace(Replace(route.tool, "{in}", Quoted(source)), "{out}", Quoted(peerOut));
    const std::vector<fs::path> sources{source};
    const auto ours = [&](bool overlap) {
      return [&, overlap] { return RunOurs(sources, dir / "out", route.target, 1, overlap, scratch); };
    };
    const std::vector<Medians> m =
        Paired({ours(true), ours(false), [&] { return bench::MeasureCommand(peer); }}, rounds);
    std::printf("%s (peer: %s)\n", route.name, route.tool.substr(0, route.tool.find(' ')).c_str());
    PrintLine("overlapped", m[0], m[2]);
    PrintLine("in turn", m[1], m[2]);
    PrintLine("peer", m[2], m[2]);
    std::printf("  overlapped takes %.2f of the wall time in turn\n", m[0].wall / m[1].wall);
  }
}

void Batch(const fs::path& dir, const fs::path& scratch, int files, int seconds, int rounds) {
  std::vector<fs::path> sources;
  fs::create_directories(dir / "batch");
  for (int i = 0; i < files; ++i) {
    sources.push_back(dir / "batch" / ("track " + std::to_string(i + 1) + ".flac"));
    if (!MakeSource(sources.back(), seconds + (i % 3) * seconds / 4, 220 + 110 * i)) return;
  }
  const fs::path peerOut = dir / "batch-peer";
  const std::string xargs =
      "rm -rf " + Quoted(peerOut) + " && mkdir -p " + Quoted(peerOut) + " && cd " + Quoted(dir / "batch") +
      " && ls *.flac | xargs -d '\\n' -P 2 -I{} ffmpeg -v error -y -i {} -c:a libmp3lame "
      "-b:a 192k " +
      Quoted(peerOut) + "/{}.mp3";
  const auto ours = [&](bool overlap) {
    return
        [&, overlap] { return RunOurs(sources, dir / "batch-out", AudioFormat::Mp3, 2, overlap, scratch); };
  };
  const std::vector<Medians> m =
      Paired({ours(true), ours(false), [&] { return bench::MeasureCommand(xargs); }}, rounds);
  std::printf("batch: %d FLAC files of %d to %d s to MP3 192 kbps, 2 lanes; median of %d paired rounds\n",
              files, seconds, seconds + 2 * seconds / 4, rounds);
  PrintLine("overlapped", m[0], m[2]);
  PrintLine("in turn", m[1], m[2]);
  PrintLine("xargs -P2", m[2], m[2]);
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int files = argc > 3 ? std::atoi(argv[3]) : 8;
  const int seconds = argc > 4 ? std::atoi(argv[4]) : 90;
  if (minutes <= 0 || rounds <= 0 || files <= 0 || seconds <= 0) {
    std::fprintf(
        stderr,
        "usage: %s [minutes=10] [rounds=3] [batch-files=8] [batch-seconds=90] [intermediate-folder] "
        "[route]\n",
        argv[0]);
    return 2;
  }
  if (std::system("command -v ffmpeg >/dev/null && command -v oggenc >/dev/null") != 0) {
    std::fprintf(stderr, "ffmpeg and oggenc are needed to make the files and to compare with\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / "zentavo-pipeline-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path scratch = argc > 5 && argv[5][0] != '\0' ? fs::path(argv[5]) : fs::temp_directory_path();
  const std::string only = argc > 6 ? argv[6] : "";
  std::printf("intermediate files in %s\n", scratch.c_str());
  SingleFile(dir, scratch, minutes, rounds, only);
  if (only.empty()) Batch(dir, scratch, files, seconds, rounds);
  fs::remove_all(dir);
  return 0;
}

// Adds a folder of generated sources the way the Add button does, one file
// after another on one thread, and prints files per second (overall and per
// kind) and the peak memory of the process.
//
//   add_files_bench [files=300] [seconds-per-file=10]
//
// The sources are made in a child process, so the figures of the adding
// process are its own. Every kind is encoded once and copied, so the files
// are in the page cache as a folder just browsed would be.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/midi_fixture.h"
#include "support/probe_sources.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Kind {
  std::string label;
  std::string extension;
  std::function<bool(const fs::path&)> make;
};

using bench::PeakKiB;

std::vector<uint8_t> Song(double seconds) {
  using fixture::midi::TrackBuilder;
  const auto beats = static_cast<uint32_t>(seconds * 2);  // 120 bpm
  TrackBuilder tempo;
  tempo.Tempo(0, 500'000);
  TrackBuilder piano;
  TrackBuilder drums;
  for (uint32_t beat = 0; beat < beats; ++beat) {
    piano.Note(0, static_cast<uint8_t>(60 + beat % 12), beat * 480, beat * 480 + 400);
    drums.Note(9, 36, beat * 480, beat * 480 + 120);
  }
  return fixture::midi::File(1, 480, {tempo.Chunk(), piano.Chunk(), drums.Chunk()});
}

std::vector<uint8_t> CdTrackFile(double seconds) {
  const auto frames = static_cast<uint32_t>(seconds * 75);
  std::vector<uint8_t> bytes{'R', 'I', 'F', 'F', 36, 0, 0, 0, 'C', 'D', 'D', 'A'};
  bytes.resize(36, 0);
  bytes.insert(bytes.end(), {0, 2, 0, 0, static_cast<uint8_t>(frames % 75),
                             static_cast<uint8_t>(frames / 75 % 60),
                             static_cast<uint8_t>(frames / 4500), 0});
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 300;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  fixture::TempDir dir;
  const fs::path folder = dir / "sources";
  fs::create_directories(folder);

  using fixture::SourceKind;
  const auto encoded = [seconds](SourceKind kind) {
    return [kind, seconds](const fs::path& p) { return fixture::MakeSource(kind, p, seconds); };
  };
  const std::vector<Kind> kinds = {
      {"WAV", "wav", encoded(SourceKind::Wav)},
      {"FLAC", "flac", encoded(SourceKind::Flac)},
      {"MP3", "mp3", encoded(SourceKind::Mp3)},
      {"AAC", "m4a", encoded(SourceKind::Aac)},
      {"ALAC", "m4a", encoded(SourceKind::Alac)},
      {"Ogg", "ogg", encoded(SourceKind::Ogg)},
      {"MIDI", "mid", [seconds](const fs::path& p) { return fixture::WriteBytes(p, Song(seconds)); }},
      {"CDA", "cda", [seconds](const fs::path& p) { return fixture::WriteBytes(p, CdTrackFile(seconds)); }},
      {"text", "txt", [](const fs::path& p) { return fixture::WriteText(p, "not audio\n"); }},
  };

  // Make one file per kind in a child process, then copy round-robin.
  std::vector<std::pair<std::string, fs::path>> sources;  // label, path
  const pid_t child = fork();
  if (child == 0) {
    for (size_t k = 0; k < kinds.size(); ++k) {
      if (!kinds[k].make(dir / ("master" + std::to_string(k) + "." + kinds[k].extension))) _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "making the sources failed\n");
    return 1;
  }
  for (int i = 0; i < files; ++i) {
    const size_t k = static_cast<size_t>(i) % kinds.size();
    const fs::path path = folder / ("file" + std::to_string(i) + "." + kinds[k].extension);
    fs::copy_file(dir / ("master" + std::to_string(k) + "." + kinds[k].extension), path);
    sources.emplace_back(kinds[k].label, path);
  }

  const long peakBefore = PeakKiB();
  std::vector<std::unique_ptr<FileEntry>> list;
  std::map<std::string, std::pair<int, double>> perKind;  // label: files, seconds
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [label, path] : sources) {
    const auto t0 = std::chrono::steady_clock::now();
    if (auto entry = AddFile(path)) list.push_back(std::move(entry));
    auto& [count, spent] = perKind[label];
    ++count;
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("add_files_bench: %d files of %.0f s audio, %zu listed\n", files, seconds, list.size());
  std::printf("  overall: %.3f s, %.0f files/s\n", elapsed, files / elapsed);
  for (const auto& [label, figures] : perKind) {
    std::printf("  %-5s %4d files  %8.3f ms/file  %8.0f files/s\n", label.c_str(), figures.first,
                figures.second / figures.first * 1e3, figures.first / figures.second);
  }
  std::printf("  peak memory: %ld KiB before adding, %ld KiB after\n", peakBefore, PeakKiB());
  return 0;
}

// Planning a run and adding its files: prints files per second of
//  1. a plan over a library whose outputs are all up to date (stat only), on
//     one core with warm caches;
//  2. probing new files as the command line adds them, on 1 and on 4 threads;
//  3. with ZENTAVO_CONVERT given, the whole program: zentavo-convert -u --plan
//     over the up-to-date library, listed with --files-from.
// Figures only; nothing here is a test.
//
//   plan_bench [ZENTAVO_CONVERT] [library-files=100000] [new-files=10000]

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "bench/bench_timing.h"
#include "engine/parallel_for.h"
#include "engine/run_plan.h"
#include "probe/adding_job.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "probe/image_adding.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string Numbered(const char* prefix, size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%06zu", prefix, i);
  return name;
}

// `count` sources in folders of a thousand, each with an output newer than it.
EntryList MakeUpToDateLibrary(const fs::path& dir, size_t count) {
  EntryList rows;
  rows.reserve(count);
  const auto later = fs::file_time_type::clock::now() + std::chrono::seconds(60);
  fs::create_directories(dir / "out");
  for (size_t i = 0; i < count; ++i) {
    const fs::path folder = dir / "src" / Numbered("d", i / 1000);
    if (i % 1000 == 0) fs::create_directories(folder);
    const fs::path source = folder / (Numbered("f", i) + ".wav");
    std::ofstream(source) << "";
    const fs::path output = dir / "out" / (Numbered("f", i) + ".flac");
    std::ofstream(output) << "";
    fs::last_write_time(output, later);
    auto entry = std::make_shared<FileEntry>();
    entry->path = source;
    entry->name = ExtractBaseName(source);
    rows.push_back(std::move(entry));
  }
  return rows;
}

void PlanUpToDate(const fs::path& dir, size_t count) {
  std::printf("1. plan of %zu files whose outputs are up to date, one core\n", count);
  const auto made = std::chrono::steady_clock::now();
  EntryList rows = MakeUpToDateLibrary(dir, count);
  std::printf("   (library made in %.1f s)\n", bench::SecondsSince(made));
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);

  Settings settings = DefaultSettings((dir / "out").string());
  settings.exportFormat = ToInt(AudioFormat::Flac);
  settings.skipUpToDate = true;
  const RunRequest request = MakeRunRequest(settings, rows, dir);
  for (const char* pass : {"first", "warm"}) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = bench::CpuSeconds(RUSAGE_SELF);
    const RunPlan plan = MakeRunPlan(request);
    const double wall = bench::SecondsSince(start);
    const double cpu = bench::CpuSeconds(RUSAGE_SELF) - cpuBefore;
    std::printf("   %-5s  %7.2f s wall  %7.2f s cpu  %9.0f files/s  (%zu skipped as up to date)\n", pass, wall, cpu,
                count / wall, plan.totals.skipped);
  }
  cpu_set_t all;
  CPU_ZERO(&all);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
  sched_setaffinity(0, sizeof all, &all);
}

// `count` new sources: copies of a short WAV, FLAC and MP3, a third each.
std::vector<SourceToAdd> MakeNewFiles(const fs::path& dir, size_t count) {
  fs::create_directories(dir / "new");
  const fixture::PcmFormat pcm{44100, 2, 16};
  const fs::path wav = dir / "one.wav";
  fixture::WriteWav(wav, pcm, fixture::MakeSine(pcm, 1.0));
  const std::string from = "ffmpeg -v error -y -i '" + wav.string() + "' ";
  if (std::system((from + "'" + (dir / "one.flac").string() + "' && " + from + "-b:a 128k '" +
                   (dir / "one.mp3").string() + "'")
                      .c_str()) != 0)
    std::fprintf(stderr, "ffmpeg could not make the FLAC and MP3 originals\n");
  std::vector<SourceToAdd> sources;
  const char* kinds[] = {"wav", "flac", "mp3"};
  for (size_t i = 0; i < count; ++i) {
    const char* kind = kinds[i % 3];
    const fs::path copy = dir / "new" / (Numbered("n", i) + "." + kind);
    fs::copy_file(dir / (std::string("one.") + kind), copy, fs::copy_options::overwrite_existing);
    sources.push_back({copy, {}});
  }
  return sources;
}

void ProbeNewFiles(const fs::path& dir, size_t count) {
  std::printf("2. adding %zu new files (WAV, FLAC, MP3 of 1 s), probed as the command line does\n", count);
  const std::vector<SourceToAdd> sources = MakeNewFiles(dir, count);
  // One pass first, so that every run finds the files in the page cache.
  double oneThread = 0;
  for (const size_t threads : {size_t{1}, size_t{1}, size_t{4}}) {
    std::vector<size_t> rows(sources.size());
    const auto start = std::chrono::steady_clock::now();
    ParallelFor(sources.size(), threads, [&](size_t i) {
      NotAdded problem;
      rows[i] = AddSourceRows(sources[i], CueChoice{}, problem).size();
    });
    const double wall = bench::SecondsSince(start);
    size_t added = 0;
    for (size_t n : rows) added += n;
    if (threads == 1) oneThread = wall;
    std::printf("   %zu thread%s  %7.2f s  %8.0f files/s  %5.2fx one thread  (%zu added)\n", threads,
                threads == 1 ? " " : "s", wall, count / wall, oneThread / wall, added);
  }
}

void WholeProgram(const fs::path& program, const fs::path& dir, size_t count) {
  std::printf("3. zentavo-convert -u --plan over the %zu up-to-date files (--files-from)\n", count);
  {
    std::ofstream list(dir / "list");
    for (size_t i = 0; i < count; ++i)
      list << (dir / "src" / Numbered("d", i / 1000) / (Numbered("f", i) + ".wav")).string() << '\n';
  }
  const std::string command = "'" + program.string() + "' -u --plan -f flac -o '" + (dir / "out").string() +
                              "' --files-from '" + (dir / "list").string() + "' > /dev/null";
  for (const char* pass : {"first", "warm"}) {
    const bench::CommandFigures figures = bench::MeasureCommand(command);
    std::printf("   %-5s  %7.2f s wall  %7.2f s cpu  %9.0f files/s  peak %.0f MiB%s\n", pass, figures.wall,
                figures.cpu, count / figures.wall, figures.peakMiB, figures.ok ? "" : "  (FAILED)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path program = argc > 1 ? fs::absolute(argv[1]) : fs::path();
  const size_t library = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  const size_t added = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 10000;
  const fs::path dir = fs::temp_directory_path() / "zentavo-plan-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  PlanUpToDate(dir, library);
  ProbeNewFiles(dir, added);
  if (!program.empty()) WholeProgram(program, dir, library);
  fs::remove_all(dir);
  return 0;
}

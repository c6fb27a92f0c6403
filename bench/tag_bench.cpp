// What share of a row's time the tag copy takes when the source carries a
// 500 KB cover picture: each target's row is converted without tags and
// timed, then the tags are read from the source and written into a copy of
// the output, as a row does, and timed. Prints wall and processor seconds.
//
//   tag_bench [seconds-of-audio=180]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/settings.h"
#include "bench/bench_timing.h"
#include "engine/run_conversion.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "support/probe_sources.h"
#include "support/tag_fixture.h"
#include "support/wav_fixture.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer.h"

namespace fs = std::filesystem;

namespace {

// Noise compresses to nothing: 464 × 460 RGB pixels make a PNG of about 500 KB.
constexpr int kCoverWidth = 464;
constexpr int kCoverHeight = 460;

struct Clock {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = bench::CpuSeconds(RUSAGE_SELF);
  double Wall() const { return bench::SecondsSince(wall); }
  double Cpu() const { return bench::CpuSeconds(RUSAGE_SELF) - cpu; }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 180.0;
  fixture::TempDir dir;
  const fs::path source = dir / "Song.flac";
  std::string error;
  const auto cover = fixture::tags::MakeImage(dir.path(), "png", kCoverWidth, kCoverHeight, true);
  if (!cover || !fixture::MakeSource(fixture::SourceKind::Flac, source, seconds, &error)) {
    std::fprintf(stderr, "cannot make the source: %s\n", error.c_str());
    return 1;
  }
  TagRecord tags = fixture::tags::FullTags(*cover, *cover);
  tags.pictures.pop_back();
  if (!fixture::tags::WriteSourceTags(source, tags)) {
    std::fprintf(stderr, "cannot tag the source\n");
    return 1;
  }
  std::printf("source: %.0f s stereo 44.1 kHz FLAC, cover %zu bytes, %zu keys\n", seconds, cover->size(),
              tags.fields.size());
  std::printf("%-6s %10s %10s %10s %10s %8s %8s\n", "target", "row wall", "row cpu", "tags wall", "tags cpu",
              "wall %", "cpu %");

  for (AudioFormat target :
       {AudioFormat::Mp3, AudioFormat::Aac, AudioFormat::Alac, AudioFormat::Flac, AudioFormat::Ogg, AudioFormat::Wav}) {
    const fs::path out = dir / ("out-" + std::to_string(ToInt(target)));
    fs::create_directory(out);
    Settings settings = DefaultSettings(out.string());
    settings.exportFormat = ToInt(target);
    settings.copyTags = false;
    settings.lanes = 1;
    std::atomic<RunState> state{RunState::Idle};
    std::shared_ptr<FileEntry> row = AddFile(source);
    if (!row) return 1;

    const Clock rowClock;
    RunConversion(MakeRunRequest(settings, {row}, dir.path()), nullptr, state);
    const double rowWall = rowClock.Wall();
    const double rowCpu = rowClock.Cpu();
    if (row->state != EntryState::Done) {
      std::fprintf(stderr, "row failed for target %d\n", ToInt(target));
      return 1;
    }

    const fs::path output = out / ("Song." + std::string(OutputExtension(target)));
    const Clock tagClock;
    const TagRecord read = ReadSourceTags(*row);
    const bool written = WriteTags(output, target, read, error);
    const double tagWall = tagClock.Wall();
    const double tagCpu = tagClock.Cpu();
    if (!written || read.pictures.empty()) {
      std::fprintf(stderr, "tags not copied: %s\n", error.c_str());
      return 1;
    }
    std::printf("%-6s %10.3f %10.3f %10.4f %10.4f %7.2f%% %7.2f%%\n",
                std::string(FormatInfo(target).shortName).c_str(), rowWall, rowCpu, tagWall, tagCpu,
                100.0 * tagWall / (rowWall + tagWall), 100.0 * tagCpu / (rowCpu + tagCpu));
  }
  return 0;
}

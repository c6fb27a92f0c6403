// What finding a drive's read offset costs: a simulated disc of three
// tracks of a few minutes each, read by a drive with offset +667, its
// AccurateRip entry from a local server; every offset from -2000 to +2000 is
// tried. Prints wall and processor seconds of the search and what it found.
//
//   offset_search_bench [minutes-per-track=4]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_timing.h"
#include "cdaudio/accuraterip.h"
#include "cdaudio/offset_finder.h"
#include "cdaudio/simulated_cd_drive.h"
#include "support/cd_disc_fixture.h"
#include "support/local_http_server.h"
#include "support/wav_fixture.h"

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 4;
  const auto trackSectors = static_cast<int32_t>(minutes * 60 * 75);
  fixture::TempDir dir;
  if (!fixture::WriteDiscImage(dir / "disc.bin", static_cast<uint32_t>(3 * trackSectors))) return 1;

  DiscToc toc;
  toc.firstTrack = 1;
  toc.lastTrack = 3;
  toc.tracks = {{1, 0, 0}, {2, 0, trackSectors}, {3, 0, 2 * trackSectors}};
  toc.leadOut = 3 * trackSectors;
  const AccurateRipDiscId id = *AccurateRipIdOf(toc);
  std::vector<fixture::AccurateRipEntry> entries;
  for (std::size_t i = 0; i < 3; ++i) entries.push_back({10, fixture::DiscTrackChecksums(toc, i).second});
  fixture::LocalHttpServer server;
  server.Serve("/" + AccurateRipFilePath(id), {200, fixture::AccurateRipDatabaseFile(id, entries)});

  SimulatedDisc layout;
  layout.tracks = {{1, 0, false, std::nullopt, false, {}}, {2, trackSectors, false, std::nullopt, false, {}},
                   {3, 2 * trackSectors, false, std::nullopt, false, {}}};
  SimulatedCdDrive drive(dir / "disc.bin", layout);
  drive.SetReadOffset(667);
  const auto handle = drive.Open();
  AccurateRipDatabase database(server.BaseUrl());

  const double cpuBefore = bench::CpuSeconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  const OffsetSearch search = FindReadOffset(*handle, toc, database, 2000);
  const double wall = bench::SecondsSince(start);
  const double cpu = bench::CpuSeconds(RUSAGE_SELF) - cpuBefore;
  std::printf("tracks of %d min, 4001 offsets: %.2f s wall, %.2f s cpu, peak %ld KiB\n%s\n", minutes, wall, cpu,
              bench::PeakKiB(), OffsetSearchText(search).c_str());
  return search.outcome == OffsetSearchOutcome::Found && search.offset == 667 ? 0 : 1;
}

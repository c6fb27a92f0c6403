#pragma once
// A minimal Matroska audio file, written byte by byte so a test can make it
// claim what real muxers never write: blocks of any duration, a segment
// duration of years. 16-bit mono PCM in one cluster.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace fixture::mkv {

struct PcmFile {
  double sampleRate = 8000.0;
  // Length of one time-code unit in nanoseconds (the default is 1 ms).
  uint64_t timecodeScale = 1'000'000;
  // The segment's declared duration in time-code units; none when empty.
  std::optional<double> declaredDuration;
  uint32_t framesPerBlock = 64;
  // One block per entry: its BlockDuration in time-code units, or a plain
  // SimpleBlock without one when empty.
  std::vector<std::optional<uint64_t>> blocks;
};

std::vector<uint8_t> Build(const PcmFile& file);

bool Write(const std::filesystem::path& path, const PcmFile& file);

}  // namespace fixture::mkv

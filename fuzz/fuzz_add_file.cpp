// Adding a source as a whole: detection by name, the matching reader or the
// media probe, and the derived values. The first byte of the input picks the
// file name (and so the route); the rest is the file.

#include <cmath>
#include <cstdint>
#include <iterator>

extern "C" {
#include <libavutil/log.h>
}

#include "fuzz/fuzz_support.h"
#include "probe/file_detection.h"

namespace {

constexpr const char* kNames[] = {"in.ogg", "in.flac", "in.mid", "in.cda",
                                  "in.wav", "in.mp3",  "in.m4a", "input"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietStandardOutput();
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* name = kNames[data[0] % std::size(kNames)];
  const std::filesystem::path path = fuzz::WriteInput(data + 1, size - 1, name);

  const std::unique_ptr<FileEntry> entry = AddFile(path);
  if (entry) {
    fuzz::Check(std::isfinite(entry->duration), "add: duration");
    fuzz::Check(std::isfinite(entry->dataRate) && entry->dataRate >= 0.0, "add: data rate");
    fuzz::Check(entry->compression >= 0.0 && entry->compression <= 100.0, "add: compression");
  }
  std::filesystem::remove(path);
  return 0;
}

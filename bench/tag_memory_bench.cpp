// Peak memory and time of a row's tag copy for sources whose tags are built
// to cost: a compressed ID3v2 picture frame that expands to 1 GiB, ten
// pictures of 15 MB (MP3 and FLAC), and 100,000 values (MP3 TXXX frames and
// FLAC comments). Each case runs in a child process of its own: the tags
// are read from the source, as a row starting does, and written into a
// plain output of the same kind, as a row ending does. Prints the child's
// peak resident memory, its seconds, and what the row kept and said; then
// the same for the media reader decoding the source, which reads it through
// TagGuardPatches.
//
//   tag_memory_bench [--keep FOLDER] [--values N]
//
// With --keep the sources stay in FOLDER, to measure any build's
// `zentavo-convert --tags` on them (with /usr/bin/time -v, say).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/audio_format.h"
#include "bench/bench_timing.h"
#include "support/media_fixture.h"
#include "support/probe_sources.h"
#include "support/tag_fixture.h"
#include "support/wav_fixture.h"
#include "tags/tag_guard.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer.h"

namespace fs = std::filesystem;
namespace ft = fixture::tags;
using fixture::SourceKind;

namespace {

constexpr double kSeconds = 3.0;
constexpr uint64_t kExpandsTo = 1ull << 30;
constexpr size_t kPictureCount = 10;
constexpr size_t kPictureBytes = 15'000'000;
size_t valueCount = 100'000;  // --values changes it, to see that time grows linearly

struct Case {
  const char* name;
  SourceKind kind;
  AudioFormat target;
  std::function<bool(const fs::path&)> prepare;
};

std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> data(bytes);
  for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  return data;
}

bool TenPicturesMp3(const fs::path& path) {
  std::vector<ft::Id3Frame> frames = {ft::Id3Text("TIT2", "Title")};
  for (size_t i = 0; i < kPictureCount; ++i) frames.push_back(ft::Id3Picture(Noise(kPictureBytes, i + 1)));
  return ft::PrependBytes(path, ft::Id3v24Tag(frames));
}

bool ManyTxxx(const fs::path& path) {
  std::vector<ft::Id3Frame> frames = {ft::Id3Text("TIT2", "Title")};
  for (size_t i = 0; i < valueCount; ++i) frames.push_back(ft::Id3UserText("KEY" + std::to_string(i), "value"));
  return ft::PrependBytes(path, ft::Id3v24Tag(frames));
}

bool ManyComments(const fs::path& path) {
  std::vector<std::string> fields = {"TITLE=Title"};
  for (size_t i = 0; i < valueCount; ++i) fields.push_back("KEY" + std::to_string(i) + "=value");
  return ft::SetFlacComment(path, fields);
}

const Case kCases[] = {
    {"mp3, a frame expanding to 1 GiB", SourceKind::Mp3, AudioFormat::Mp3,
     [](const fs::path& p) {
       const std::vector<uint8_t> image(64, 7);
       return ft::PrependBytes(p, ft::Id3v24Tag({ft::Id3Text("TIT2", "Title"),
                                                 ft::Compressed(ft::Id3Picture(image), kExpandsTo)}));
     }},
    {"mp3, 10 pictures of 15 MB", SourceKind::Mp3, AudioFormat::Mp3, TenPicturesMp3},
    {"flac, 10 pictures of 15 MB", SourceKind::Flac, AudioFormat::Flac,
     [](const fs::path& p) { return ft::AddFlacPictures(p, kPictureCount, kPictureBytes); }},
    {"mp3, many TXXX values", SourceKind::Mp3, AudioFormat::Mp3, ManyTxxx},
    {"flac, many comment values", SourceKind::Flac, AudioFormat::Flac, ManyComments},
};

// Reads the tags of `source` and writes them into `output`, in this
// process; prints what the row kept. Returns the exit status.
int CopyTags(const fs::path& source, const fs::path& output, AudioFormat target) {
  const auto start = std::chrono::steady_clock::now();
  const TagRecord tags = ReadFileTags(source);
  const double readSeconds = bench::SecondsSince(start);
  std::string error;
  const bool written = WriteTags(output, target, tags, error);
  size_t values = 0, pictureBytes = 0;
  for (const auto& [key, list] : tags.fields) values += list.size();
  for (const TagPicture& picture : tags.pictures) pictureBytes += picture.data.size();
  std::printf("    read %.2f s, then written in %.2f s: %zu values, %zu pictures (%.1f MB)%s%s\n", readSeconds,
              bench::SecondsSince(start) - readSeconds, values, tags.pictures.size(), pictureBytes / 1e6,
              written ? "" : ", not written: ", error.c_str());
  for (const std::string& notice : tags.notices) std::printf("    notice: %s\n", notice.c_str());
  std::fflush(stdout);
  return written ? 0 : 1;
}

// The media reader decoding `file` whole, as a row's first stage does: it
// opens the file through the tag guard's patches, so FFmpeg's own tag
// parsing skips what the tag reader refuses.
void DecodeGuarded(const fs::path& file) {
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(fixture::DecodeWithMediaLayer(file) ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  std::printf("    decoded through the %zu patches: %.0f MiB, %.2f s wall%s\n", TagGuardPatches(file).size(),
              usage.ru_maxrss / 1024.0, bench::SecondsSince(start),
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : " (the decode failed)");
}

bool RunCase(const Case& c, const fs::path& folder) {
  const std::string ext = fixture::SourceExtension(c.kind);
  const fs::path source = folder / (std::string(c.name).substr(0, 4) + std::to_string(&c - kCases) + "." + ext);
  const fs::path output = folder / ("output." + ext);
  std::string error;
  if (!fixture::MakeSource(c.kind, source, kSeconds, &error) || !c.prepare(source) ||
      !fixture::MakeSource(c.kind, output, kSeconds, &error)) {
    std::fprintf(stderr, "cannot make the files of \"%s\": %s\n", c.name, error.c_str());
    return false;
  }
  std::printf("%s (source %.1f MB)\n", c.name, fs::file_size(source) / 1e6);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(CopyTags(source, output, c.target));
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  std::printf("    peak resident memory %.0f MiB, %.2f s wall, %.2f s processor%s\n", usage.ru_maxrss / 1024.0,
              bench::SecondsSince(start), bench::CpuSeconds(usage),
              WIFEXITED(status) ? "" : " (the child did not finish)");
  fs::remove(output);
  DecodeGuarded(source);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fixture::TempDir scratch;
  fs::path folder = scratch.path();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--keep") == 0) {
      folder = argv[i + 1];
      fs::create_directories(folder);
    } else if (std::strcmp(argv[i], "--values") == 0) {
      valueCount = std::strtoul(argv[i + 1], nullptr, 10);
    }
  }
  std::printf("peak memory of the program before any case: %.0f MiB\n", bench::PeakKiB() / 1024.0);
  for (const Case& c : kCases)
    if (!RunCase(c, folder)) return 1;
  return 0;
}

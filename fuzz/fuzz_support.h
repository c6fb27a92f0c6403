#pragma once
// What the fuzz targets share. Most readers take a path, so each input is
// written to one reused file in a folder of this process's own: in memory
// under /dev/shm when there is one, so a run is not held up by the disk.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

// The process's scratch folder; removed when the process ends normally.
inline const std::filesystem::path& ScratchFolder() {
  struct Folder {
    std::filesystem::path path;
    Folder() {
      std::error_code ec;
      const std::filesystem::path shm = "/dev/shm";
      const std::filesystem::path base =
          std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
      path = base / ("zentavo-fuzz-" + std::to_string(::getpid()));
      std::filesystem::create_directories(path, ec);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

// Writes the input to `name` in the scratch folder and returns its path. A
// failed write ends the process: every later result would be meaningless.
inline std::filesystem::path WriteInput(const uint8_t* data, size_t size, const std::string& name) {
  std::filesystem::path path = ScratchFolder() / name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
      std::fclose(file) != 0) {
    std::perror("fuzz: writing the input failed");
    std::abort();
  }
  return path;
}

// A broken promise of the code under test: report it like a crash.
inline void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz: check failed: %s\n", what);
    std::abort();
  }
}

// The readers print notes on standard output; the fuzzer's own report goes to
// standard error and stays readable.
inline void QuietStandardOutput() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::perror("fuzz: /dev/null");
}

}  // namespace fuzz

#pragma once
// Clocks the benchmarks share: wall seconds, processor seconds and peak memory.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

extern char** environ;

namespace bench {

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double CpuSeconds(const rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds used so far by this process (RUSAGE_SELF) or by its
// finished children (RUSAGE_CHILDREN). On a shared machine they vary far less
// than wall-clock times.
inline double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return CpuSeconds(usage);
}

// Peak resident memory of this process so far, KiB.
inline long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// What a command took, with its children.
struct CommandFigures {
  double wall = 0;
  double cpu = 0;
  double peakMiB = 0;  // the largest process of the tree
  bool ok = false;
};

// Runs `command` through sh and measures it.
inline CommandFigures MeasureCommand(const std::string& command) {
  CommandFigures f;
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return f;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return f;
  f.wall = SecondsSince(start);
  f.cpu = CpuSeconds(usage);
  f.peakMiB = usage.ru_maxrss / 1024.0;
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return f;
}

}  // namespace bench

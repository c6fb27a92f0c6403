#pragma once
// Clocks the benchmarks share: wall seconds, processor seconds and peak memory.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

// The least disturbed of several runs of a piece of work.
struct BestFigures {
  double wall = 1e30;
  double cpu = 1e30;
};

// The best of `repeats` runs of `work`, its processor time counted for this
// process (RUSAGE_SELF) or its finished children (RUSAGE_CHILDREN).
inline BestFigures BestOf(int repeats, const std::function<void()>& work, int who = RUSAGE_SELF) {
  BestFigures best;
  for (int i = 0; i < repeats; ++i) {
    const double cpu = CpuSeconds(who);
    const auto start = std::chrono::steady_clock::now();
    work();
    best.wall = std::min(best.wall, SecondsSince(start));
    best.cpu = std::min(best.cpu, CpuSeconds(who) - cpu);
  }
  return best;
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

#pragma once
// Clocks the benchmarks share: wall seconds, processor seconds and peak memory.

#include <sys/resource.h>

#include <chrono>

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

}  // namespace bench

#include "engine/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

void ParallelFor(size_t count, size_t threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto take = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> others;
  const size_t wanted = std::clamp<size_t>(threads, 1, std::max<size_t>(count, 1));
  for (size_t t = 1; t < wanted; ++t) {
    try {
      others.emplace_back(take);
    } catch (...) {
      break;  // no more threads to be had: the ones there are do the work
    }
  }
  take();
  for (std::thread& thread : others) thread.join();
}

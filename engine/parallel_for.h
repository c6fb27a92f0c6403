#pragma once
// Work on many independent items spread over a few threads: reading tags
// for a plan, probing the files a command line names.

#include <cstddef>
#include <functional>

// Calls work(i) once for every i below `count`, on up to `threads` threads
// (the calling one among them), each taking the next item as it gets free.
// Returns when all are done. Fewer threads are used when no more can be
// had; `work` must not throw.
void ParallelFor(size_t count, size_t threads, const std::function<void(size_t)>& work);

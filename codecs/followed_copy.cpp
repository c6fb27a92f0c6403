#include "codecs/followed_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "codecs/file_descriptor.h"
#include "codecs/growing_file.h"

namespace {

constexpr size_t kCopyBlock = 1 << 20;
// Longer than any header the WAV writer makes: what is copied again at the
// end (the samples in it are final anyway).
constexpr size_t kHeaderSpan = 4096;

// Copies [from, until) of `in` to the same place of `out`; until == 0: to the end of `in`.
bool CopyRange(int in, int out, uint64_t from, uint64_t until, std::vector<char>& block) {
  while (until == 0 || from < until) {
    const size_t want =
        until == 0 ? block.size() : static_cast<size_t>(std::min<uint64_t>(block.size(), until - from));
    const ssize_t got = ::pread(in, block.data(), want, static_cast<off_t>(from));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      if (until == 0) return true;
      errno = EIO;  // published bytes that are not there
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t n = ::pwrite(out, block.data() + done, static_cast<size_t>(got - done),
                                 static_cast<off_t>(from) + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        return false;
      }
      done += n;
    }
    from += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

FollowedCopy CopyGrowingFile(const std::filesystem::path& from, GrowingFile& growing,
                             const std::atomic<RunState>* runState, const std::filesystem::path& to,
                             std::error_code& error) {
  const auto failed = [&error] {
    error.assign(errno, std::generic_category());
    return FollowedCopy::Failed;
  };
  error.clear();
  uint64_t ready = 0;
  if (growing.WaitFor(1, runState, ready) == GrowingFile::Wait::Stopped) return FollowedCopy::Stopped;
  FileDescriptor input(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (input.get() < 0) return failed();
  FileDescriptor output(::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (output.get() < 0) return failed();
  std::vector<char> block(kCopyBlock);
  uint64_t copied = 0;
  for (;;) {
    if (!CopyRange(input.get(), output.get(), copied, ready, block)) return failed();
    copied = ready;
    const GrowingFile::Wait wait = growing.WaitFor(copied + 1, runState, ready);
    if (wait == GrowingFile::Wait::Stopped) return FollowedCopy::Stopped;
    if (wait == GrowingFile::Wait::End) break;
  }
  // The file is closed: its sizes are patched and a pad byte may follow.
  if (!CopyRange(input.get(), output.get(), 0, std::min<uint64_t>(kHeaderSpan, copied), block) ||
      !CopyRange(input.get(), output.get(), copied, 0, block))
    return failed();
  if (output.Close() != 0) return failed();
  return FollowedCopy::Copied;
}

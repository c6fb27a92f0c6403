/*
 * Copies in blocks of 1 MiB through raw descriptors, so errno from the failing call reaches the
 * caller as a std::error_code. Reads and writes interrupted by a signal are retried. A failure
 * part way leaves the target truncated or partly written.
 */
#include "codecs/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "codecs/file_descriptor.h"

namespace {

constexpr size_t kCopyBlock = 1 << 20;

// Runs before the descriptors' destructors, whose close() could overwrite errno.
bool Failed(std::error_code& error) {
  error.assign(errno, std::generic_category());
  return false;
}

// Writes all of `count` bytes, resuming after a signal or a short write.
bool WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for Failed() to report.
      if (written == 0) errno = ENOSPC;
      return false;
    }
    data += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool CopyFileContents(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
  error.clear();
  FileDescriptor input(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.get() < 0) return Failed(error);
  // Without O_CREAT a missing target is an error, and O_NOFOLLOW refuses a symlink as the final
  // path component.
  FileDescriptor output(::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (output.get() < 0) return Failed(error);
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const ssize_t got = ::read(input.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failed(error);
    if (got == 0) break;
    if (!WriteAll(output.get(), block.data(), static_cast<size_t>(got))) return Failed(error);
  }
  // Closed explicitly because the destructor would discard an error that shows up only at close.
  if (output.Close() != 0) return Failed(error);
  return true;
}

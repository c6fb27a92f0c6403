#include "codecs/growing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// How often a waiting reader looks at the run's cancel flag, which nobody
// signals.
constexpr std::chrono::milliseconds kCancelPoll{20};

bool CancelAsked(const std::atomic<RunState>* runState) {
  return runState != nullptr && runState->load() == RunState::CancelRequested;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void GrowingFile::Publish(uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    if (bytes <= final_) return;
    final_ = bytes;
  }
  changed_.notify_all();
}

void GrowingFile::Complete(uint64_t dataEnd) {
  {
    std::lock_guard lock(mutex_);
    final_ = dataEnd;
    complete_ = true;
  }
  changed_.notify_all();
}

void GrowingFile::WriterEnded() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool GrowingFile::WriterFailed() const {
  std::lock_guard lock(mutex_);
  return ended_ && !complete_;
}

GrowingFile::Wait GrowingFile::WaitFor(uint64_t wanted, const std::atomic<RunState>* runState,
                                       uint64_t& ready) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready = final_;
    if (final_ >= wanted) return Wait::Ready;
    if (complete_) return Wait::End;
    if (ended_ || CancelAsked(runState)) return Wait::Stopped;
    changed_.wait_for(lock, kCancelPoll);
  }
}

bool GrowingFile::WaitForEnd(const std::atomic<RunState>* runState) {
  std::unique_lock lock(mutex_);
  while (!complete_ && !ended_ && !CancelAsked(runState)) changed_.wait_for(lock, kCancelPoll);
  return complete_;
}

WavFollower::~WavFollower() {
  if (fd_ >= 0) ::close(fd_);
}

WavFollower::Status WavFollower::Fail(const std::string& what) {
  error_ = what + " " + path_.string();
  if (errno != 0) error_ += std::string(": ") + std::strerror(errno);
  return Status::Failed;
}

WavFollower::Status WavFollower::Open() {
  // The writer publishes its header whole, in one step.
  uint64_t ready = 0;
  if (growing_.WaitFor(1, runState_, ready) == GrowingFile::Wait::Stopped) return Status::Stopped;
  errno = 0;
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) return Fail("cannot open");
  // The header walk reads through stdio; the samples are read by offset.
  const int headerFd = ::dup(fd_);
  std::unique_ptr<std::FILE, FileCloser> header(headerFd < 0 ? nullptr : ::fdopen(headerFd, "rb"));
  if (!header) {
    if (headerFd >= 0) ::close(headerFd);
    return Fail("cannot open");
  }
  switch (ReadWavLayout(header.get(), ready, layout_)) {
    case WavHeaderError::None:
      break;
    case WavHeaderError::ReadFailed:
      return Fail("cannot read");
    default:
      errno = 0;
      return Fail("no WAV header in");
  }
  position_ = layout_.dataOffset;
  return Status::Data;
}

bool WavFollower::Readable() const {
  return (layout_.sampleType == WavSampleType::Int16 || layout_.sampleType == WavSampleType::Int24) &&
         layout_.blockAlign > 0 && layout_.blockAlign == layout_.channels * layout_.bitsPerSample / 8;
}

WavFollower::Status WavFollower::Read(uint8_t* buffer, size_t capacity, size_t& got) {
  got = 0;
  const size_t frame = layout_.blockAlign;
  if (frame == 0 || capacity < frame) return Fail("no whole frame fits the buffer for");
  uint64_t ready = 0;
  const GrowingFile::Wait wait = growing_.WaitFor(position_ + frame, runState_, ready);
  if (wait == GrowingFile::Wait::Stopped) return Status::Stopped;
  if (wait == GrowingFile::Wait::End) return Status::End;  // a partial frame at the end is no sample
  const uint64_t whole = (ready - position_) / frame * frame;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(whole, capacity / frame * frame));
  while (got < want) {
    errno = 0;
    const ssize_t n = ::pread(fd_, buffer + got, want - got, static_cast<off_t>(position_ + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot read");
    got += static_cast<size_t>(n);
  }
  position_ += got;
  return Status::Data;
}

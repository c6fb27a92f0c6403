#include "codecs/guarded_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace media::ff {

namespace {
constexpr int kIoBufferBytes = 64 * 1024;
}

struct GuardedIo::File {
  int fd = -1;
  int64_t size = 0;
  int64_t position = 0;
  std::vector<BytePatch> patches;  // in order of offset

  ~File() {
    if (fd >= 0) close(fd);
  }

  int Read(uint8_t* buffer, int wanted) {
    ssize_t got;
    do {
      got = pread(fd, buffer, static_cast<size_t>(wanted), position);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    ApplyPatches(buffer, got);
    position += got;
    return static_cast<int>(got);
  }

  void ApplyPatches(uint8_t* buffer, ssize_t got) const {
    const auto first = std::lower_bound(patches.begin(), patches.end(), position,
                                        [](const BytePatch& patch, int64_t at) { return patch.offset < at; });
    for (auto it = first; it != patches.end() && it->offset < position + got; ++it)
      buffer[it->offset - position] = it->value;
  }

  int64_t Seek(int64_t offset, int whence) {
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return size;
      case SEEK_SET: break;
      case SEEK_CUR: offset += position; break;
      case SEEK_END: offset += size; break;
      default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    position = offset;
    return position;
  }
};

namespace {

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  return static_cast<GuardedIo::File*>(opaque)->Read(buffer, size);
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  return static_cast<GuardedIo::File*>(opaque)->Seek(offset, whence);
}

int OpenPlain(const std::filesystem::path& path, InputFormat& format) {
  AVFormatContext* raw = nullptr;
  const int opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (opened >= 0) format.reset(raw);
  return opened;
}

}  // namespace

GuardedIo::GuardedIo() = default;

GuardedIo::~GuardedIo() {
  if (io_ != nullptr) av_freep(&io_->buffer);
  avio_context_free(&io_);
}

int OpenGuardedInput(const std::filesystem::path& path, const std::vector<BytePatch>& patches, GuardedIo& io,
                     InputFormat& format) {
  if (patches.empty()) return OpenPlain(path, format);

  auto file = std::make_unique<GuardedIo::File>();
  file->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file->fd < 0) return AVERROR(errno);
  struct stat status {};
  if (fstat(file->fd, &status) != 0) return AVERROR(errno);
  file->size = status.st_size;
  file->patches = patches;

  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return AVERROR(ENOMEM);
  io.io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, file.get(), ReadPacket, nullptr, SeekFile);
  if (io.io_ == nullptr) {
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  io.file_ = std::move(file);

  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return AVERROR(ENOMEM);
  raw->pb = io.io_;
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure avformat_open_input frees the context (not our I/O).
  const int opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (opened >= 0) format.reset(raw);
  return opened;
}

}  // namespace media::ff

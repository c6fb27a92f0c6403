#pragma once
// Opens a source for FFmpeg's demuxers so that they read it through the tag
// guard's byte patches: FFmpeg parses a file's ID3v2 tags and Vorbis comments
// itself when it opens it, and would spend on a hostile tag the memory and
// time the tag reader refuses to. Files that need no patch are opened as
// FFmpeg opens them by itself.

#include <filesystem>
#include <memory>
#include <vector>

#include "codecs/ffmpeg_handles.h"
#include "tags/tag_guard.h"

namespace media::ff {

// The file and FFmpeg's I/O context a patched read goes through. Declare it
// before the InputFormat it serves, so the demuxer is closed first.
class GuardedIo {
 public:
  GuardedIo();
  ~GuardedIo();
  GuardedIo(const GuardedIo&) = delete;
  GuardedIo& operator=(const GuardedIo&) = delete;

  struct File;

 private:
  friend int OpenGuardedInput(const std::filesystem::path&, const std::vector<BytePatch>&, GuardedIo&,
                              InputFormat&);
  std::unique_ptr<File> file_;
  AVIOContext* io_ = nullptr;
};

// avformat_open_input on `path`, reading through `patches` when there are
// any; `io` keeps what the read needs for as long as `format` lives. Returns
// 0 or FFmpeg's negative error code.
int OpenGuardedInput(const std::filesystem::path& path, const std::vector<BytePatch>& patches, GuardedIo& io,
                     InputFormat& format);

}  // namespace media::ff

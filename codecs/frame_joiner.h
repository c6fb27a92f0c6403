#pragma once
// Whole sample frames out of byte blocks that may cut a frame in two: the
// bytes of a frame a block cut are kept and joined to the next block, and
// a block is read in place when nothing is kept.

#include <cstddef>
#include <cstdint>
#include <vector>

class FrameJoiner {
 public:
  struct Frames {
    const uint8_t* data = nullptr;
    size_t count = 0;  // whole frames at `data`
  };

  // The whole frames of what was kept and `bytes` more at `data`. Valid
  // until KeepRest().
  Frames Join(const uint8_t* data, size_t bytes, size_t frameBytes) {
    source_ = data;
    available_ = bytes;
    if (!held_.empty()) {
      held_.insert(held_.end(), data, data + bytes);
      source_ = held_.data();
      available_ = held_.size();
    }
    used_ = frameBytes == 0 ? 0 : available_ / frameBytes * frameBytes;
    return {source_, frameBytes == 0 ? 0 : available_ / frameBytes};
  }

  // Keeps the bytes after the whole frames for the next Join.
  void KeepRest() {
    std::vector<uint8_t> rest(source_ + used_, source_ + available_);
    held_ = std::move(rest);
  }

  void Clear() { held_.clear(); }

 private:
  std::vector<uint8_t> held_;
  const uint8_t* source_ = nullptr;
  size_t available_ = 0;
  size_t used_ = 0;
};

/*
 * Reads go to the wrapped file, and the patched bytes are then laid over the returned copy.
 */
#include "tags/guarded_stream.h"

TagLib::ByteVector GuardedStream::readBlock(unsigned long length) {
  // Taken before the read moves the position, since patches are keyed by file offset.
  const int64_t start = file_.tell();
  TagLib::ByteVector block = file_.readBlock(length);
  const int64_t end = start + static_cast<int64_t>(block.size());
  for (auto it = patches_.lower_bound(start); it != patches_.end() && it->first < end; ++it)
    block[static_cast<unsigned>(it->first - start)] = static_cast<char>(it->second);
  return block;
}

// Reads through readBlock so that patches count, then restores the position.
int GuardedStream::ByteAt(int64_t offset) {
  const long saved = tell();
  seek(static_cast<long>(offset));
  const TagLib::ByteVector byte = readBlock(1);
  seek(saved);
  return byte.size() == 1 ? static_cast<unsigned char>(byte[0]) : -1;
}

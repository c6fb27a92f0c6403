#pragma once
// A read-only view of a source file in which a few bytes read differently:
// the reader flips flags in the file's tag structures (an ID3v2 frame marked
// encrypted, a FLAC picture block marked padding) so that TagLib skips what
// would cost unbounded memory, while the file itself is never written.

#include <taglib/tiostream.h>

#include <cstdint>
#include <map>

class GuardedStream : public TagLib::IOStream {
 public:
  explicit GuardedStream(TagLib::IOStream& file) : file_(file) {}

  // Byte `offset` of the file reads as `value`.
  void Patch(int64_t offset, uint8_t value) { patches_[offset] = value; }
  const std::map<int64_t, uint8_t>& Patches() const { return patches_; }
  // The byte as the view reads it (patched or not), or -1 past the end.
  int ByteAt(int64_t offset);

  TagLib::FileName name() const override { return file_.name(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long = 0, unsigned long = 0) override {}
  void removeBlock(unsigned long = 0, unsigned long = 0) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return file_.isOpen(); }
  void seek(long offset, Position p = Beginning) override { file_.seek(offset, p); }
  void clear() override { file_.clear(); }
  long tell() const override { return file_.tell(); }
  long length() override { return file_.length(); }
  void truncate(long) override {}

 private:
  TagLib::IOStream& file_;
  std::map<int64_t, uint8_t> patches_;
};

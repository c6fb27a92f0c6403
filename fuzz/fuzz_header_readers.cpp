// The program's own header readers of Ogg Vorbis, FLAC and CD track files on
// arbitrary bytes: each reader gets every input, whatever it looks like.

#include <cmath>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "probe/file_entry.h"
#include "probe/header_readers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path path = fuzz::WriteInput(data, size, "input");

  {
    // A fresh entry for each reader, so a field that one reader sets cannot satisfy the checks on
    // the next.
    FileEntry entry;
    entry.path = path;
    const bool recognised = ReadVorbisHeader(entry);
    // Checked whether or not the header was recognised: the reader has to record the size even of
    // bytes it refuses, 0 for empty input.
    fuzz::Check(entry.fileSize == size, "Vorbis: file size");
    if (recognised) {
      // Infinity would pass the comparison alone, so finiteness is tested too; a recognised stream
      // of zero length fails.
      fuzz::Check(std::isfinite(entry.duration) && entry.duration > 0.0, "Vorbis: duration");
      fuzz::Check(entry.decoder == SourceDecoder::Vorbis, "Vorbis: decoder");
    }
  }
  {
    FileEntry entry;
    entry.path = path;
    const bool recognised = ReadFlacHeader(entry);
    fuzz::Check(entry.fileSize == size, "FLAC: file size");
    if (recognised) {
      fuzz::Check(entry.channels >= 1 && entry.channels <= 8, "FLAC: channels");
      fuzz::Check(entry.bitsPerSample >= 1 && entry.bitsPerSample <= 32, "FLAC: bits");
    }
  }
  {
    FileEntry entry;
    entry.path = path;
    if (ReadCdTrackFile(entry)) {
      // Zero is accepted here, unlike for Vorbis.
      fuzz::Check(std::isfinite(entry.duration) && entry.duration >= 0.0, "CD track: duration");
      fuzz::Check(entry.decoder == SourceDecoder::CdAudio, "CD track: decoder");
    }
  }
  return 0;
}

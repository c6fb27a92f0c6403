// The Ogg Vorbis decoder on arbitrary bytes. When it reports success, the WAV
// it wrote must describe exactly the samples behind its header.

#include <cstdint>
#include <vector>

#include "codecs/ogg_vorbis_decoder.h"
#include "fuzz/fuzz_support.h"

namespace {

// Lowest byte first and no bounds check: the caller makes sure at + 3 is inside. Bytes 24 08 00 00
// (hex) give 0x0824, or 2084. The top byte is cast before its shift because, promoted to int, 0x80
// and above would not fit.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A file that cannot be opened comes back empty, which the caller's 44-byte check catches.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path input = fuzz::WriteInput(data, size, "input.ogg");
  const std::filesystem::path output = fuzz::ScratchFolder() / "output.wav";

  OggCodecJob job;
  const CodecCallback callback = [&](uint32_t message, int32_t value) {
    if (message == kCodecProgress) {
      fuzz::Check(value >= 0 && value <= 100, "Ogg: progress in percent");
    }
    return 0;
  };
  const bool decoded = DecodeOggToWav(job, input, output, callback);
  if (decoded) {
    const std::vector<uint8_t> wav = ReadAll(output);
    // Must come before the reads below: Le32 at 40 touches byte 43, and Check aborts on a shorter
    // file.
    fuzz::Check(wav.size() >= 44, "Ogg: a WAV header");
    // The RIFF size leaves out its own tag and size field: a 1044-byte file holds 1036 here and
    // 1000 at offset 40.
    fuzz::Check(Le32(wav, 4) == wav.size() - 8, "Ogg: RIFF size");
    fuzz::Check(Le32(wav, 40) == wav.size() - 44, "Ogg: data size");
  }
  return 0;
}

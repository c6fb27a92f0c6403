// The RIFF/WAVE header reading of the Ogg Vorbis encoder on arbitrary bytes:
// first the chunk walk alone, whose layout must stay inside the file, then the
// whole encoder over the same file, which must either fail cleanly or write an
// Ogg file.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "codecs/ogg_vorbis_encoder.h"
#include "codecs/wav_header.h"
#include "fuzz/fuzz_support.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Lowest quality: the encoder's setup and analysis cost least there.
constexpr float kQuality = 0.1f;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path input = fuzz::WriteInput(data, size, "input.wav");

  WavLayout layout;
  {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(input.c_str(), "rb"));
    fuzz::Check(file != nullptr, "WAV: input opens");
    if (ReadWavLayout(file.get(), size, layout) != WavHeaderError::None) return 0;
    fuzz::Check(layout.dataOffset <= size && layout.dataBytes <= size - layout.dataOffset,
                "WAV: data inside the file");
    fuzz::Check(ftello(file.get()) == static_cast<off_t>(layout.dataOffset),
                "WAV: file stands at the data");
    if (layout.sampleType != WavSampleType::Unsupported) {
      fuzz::Check(layout.channels > 0 && layout.blockAlign > 0 && layout.sampleRate > 0,
                  "WAV: a supported format has frames");
    }
  }

  // The output channel count comes from the input, so both mixes are tried.
  const int outputChannels = size % 2 == 0 ? 2 : 1;
  OggCodecJob job;
  const bool encoded = EncodeWavToOgg(job, input, fuzz::ScratchFolder() / "output.ogg",
                                      outputChannels, kQuality, "title", nullptr);
  fuzz::Check(encoded == (job.failureCode == 0), "WAV: result and failure code agree");
  return 0;
}

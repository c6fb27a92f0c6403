// The media layer's source reader on arbitrary bytes, used the way the probe
// and the first conversion stage use it: open, native and current type,
// duration, bit-rate mode, then every sample to the end. FFmpeg itself is not
// instrumented; what is checked is the layer's own code and its promises.

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "codecs/media_layer.h"
#include "codecs/mp3_vbr_header.h"
#include "fuzz/fuzz_support.h"

namespace {

// A small file can still decode to a lot of audio; this many blocks is enough
// to reach every path of the reader.
constexpr int kMaxReads = 20000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietStandardOutput();
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The MP3 header search of the layer works on the bytes themselves as well.
  media::detail::FindMp3VbrHeader(std::vector<uint8_t>(data, data + size));

  const std::filesystem::path path = fuzz::WriteInput(data, size, "input");
  std::string error;
  const std::unique_ptr<media::SourceReader> reader = media::SourceReader::Open(path, &error);
  if (!reader) {
    fuzz::Check(!error.empty(), "media: a failed open says why");
    return 0;
  }

  media::MediaType native;
  reader->GetNativeMediaType(native);
  (void)reader->Duration();
  (void)reader->IsVariableBitRate();
  fuzz::Check(reader->TotalFileSize() == static_cast<int64_t>(size), "media: file size");

  reader->DeselectAllStreams();
  reader->SelectFirstAudioStream();
  media::MediaType partial;
  partial.subtype = media::Subtype::Pcm;
  fuzz::Check(reader->SetCurrentMediaType(partial), "media: PCM is always offered");

  media::MediaType current;
  fuzz::Check(reader->GetCurrentMediaType(current), "media: current type");
  fuzz::Check(!media::WaveFormatBlock(current).empty(), "media: the current type is complete PCM");

  for (int reads = 0; reads < kMaxReads; ++reads) {
    uint32_t flags = 0;
    int64_t timestamp = 0;
    std::optional<media::Sample> sample;
    if (!reader->ReadSample(flags, timestamp, sample)) break;
    if ((flags & media::kEndOfStream) != 0) {
      fuzz::Check(!sample, "media: nothing comes with the end");
      break;
    }
    if (!sample) continue;
    reader->GetCurrentMediaType(current);
    const uint32_t blockAlign = current.Value(media::Attribute::BlockAlignment);
    fuzz::Check(blockAlign > 0 && sample->data.size() % blockAlign == 0,
                "media: whole frames in every block");
    fuzz::Check(!sample->data.empty() && sample->duration >= 0, "media: a block has audio");
  }
  return 0;
}

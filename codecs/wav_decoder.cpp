#include "codecs/wav_decoder.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "app/converter_context.h"
#include "engine/progress.h"
#include "probe/file_entry.h"
#include "probe/numeric.h"

namespace {

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool WriteLe32At(std::FILE* file, long offset, uint32_t value) {
  uint8_t bytes[4];
  PutLe32(bytes, value);
  return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, file) == 4;
}

}  // namespace

WavDecoder::WavDecoder(const FileEntry& entry) : entry_(entry), context_(*entry.context) {}

bool WavDecoder::DecodeToWav(std::string& reason) {
  auto reader = media::SourceReader::Open(entry_.path, &reason);
  if (!reader) return false;

  file_.reset(std::fopen(context_.tempWavPath.c_str(), "wb"));  // an old file is truncated
  if (!file_) {
    reason = "cannot write the intermediate file: " + std::string(std::strerror(errno));
    return false;
  }
  // A file can claim a duration of years; the data limit below caps it anyway.
  maxDurationMs_ = SaturatingTruncate<int32_t>(entry_.duration * 1000.0);

  media::MediaType pcmType;
  uint32_t headerLength = 0;
  const auto writeFailed = [&reason] {
    reason = "cannot write the intermediate file: " + std::string(std::strerror(errno));
    return false;
  };
  if (!SelectPcmType(*reader, pcmType)) {
    reason = "the decoder gives no PCM for this file: " + reader->LastError();
    return false;
  }
  if (!BeginWavFile(pcmType, headerLength)) return writeFailed();

  const auto limit = DataLimit(pcmType.Value(media::Attribute::AvgBytesPerSecond), maxDurationMs_,
                               headerLength, pcmType.Value(media::Attribute::BlockAlignment));
  if (!limit) {  // a PCM type without frame size cannot be cut to frames
    reason = "the decoder gives PCM without a frame size";
    return false;
  }

  const auto dataLength = PumpPcmSamples(*reader, *limit);
  if (!dataLength) {
    if (writeError_ != 0) {
      errno = writeError_;
      return writeFailed();
    }
    reason = "cannot decode " + entry_.path.filename().string() + ": " + reader->LastError();
    return false;
  }
  if (!FinishWavFile(headerLength, *dataLength)) return writeFailed();
  // Closing flushes; a full disk shows here.
  if (std::fclose(file_.release()) != 0) return writeFailed();
  return true;
}

std::optional<uint32_t> WavDecoder::DataLimit(uint32_t bytesPerSecond, int32_t maxDurationMs,
                                              uint32_t headerLength, uint32_t blockAlign) {
  if (blockAlign == 0) return std::nullopt;
  // Rounded to nearest like a 64-bit multiply-divide; what exceeds a signed
  // 32-bit result counts as the largest unsigned one.
  const int64_t product = static_cast<int64_t>(bytesPerSecond) * maxDurationMs;
  int64_t rounded = (product >= 0 ? product + 500 : product - 500) / 1000;
  uint64_t limit = rounded > INT32_MAX || rounded < INT32_MIN ? kMaxRiffBytes
                                                              : static_cast<uint32_t>(rounded);
  limit = std::min<uint64_t>(limit, kMaxRiffBytes - headerLength);
  limit -= limit % blockAlign;
  return static_cast<uint32_t>(limit);
}

bool WavDecoder::SelectPcmType(media::SourceReader& reader, media::MediaType& pcmType) {
  reader.DeselectAllStreams();
  reader.SelectFirstAudioStream();
  media::MediaType partial;
  partial.majorType = media::MajorType::Audio;
  partial.subtype = media::Subtype::Pcm;
  return reader.SetCurrentMediaType(partial) && reader.GetCurrentMediaType(pcmType) &&
         reader.SelectFirstAudioStream();
}

bool WavDecoder::BeginWavFile(const media::MediaType& pcmType, uint32_t& headerLength) {
  const std::vector<uint8_t> block = media::WaveFormatBlock(pcmType);
  if (block.empty()) return false;
  const auto n = static_cast<uint32_t>(block.size());

  std::array<uint8_t, 20> head{};
  std::memcpy(head.data(), "RIFF", 4);
  std::memcpy(head.data() + 8, "WAVE", 4);
  std::memcpy(head.data() + 12, "fmt ", 4);
  PutLe32(head.data() + 16, n);
  std::array<uint8_t, 8> dataHead{};
  std::memcpy(dataHead.data(), "data", 4);

  std::FILE* f = file_.get();
  if (std::fwrite(head.data(), 1, head.size(), f) != head.size() || std::fwrite(block.data(), 1, n, f) != n ||
      std::fwrite(dataHead.data(), 1, dataHead.size(), f) != dataHead.size())
    return false;
  headerLength = n + 28;
  return true;
}

std::optional<uint32_t> WavDecoder::PumpPcmSamples(media::SourceReader& reader, uint32_t limit) {
  uint32_t written = 0;
  bool stop = context_.runState == RunState::CancelRequested;
  while (!stop) {
    uint32_t flags = 0;
    int64_t timestamp = 0;
    std::optional<media::Sample> sample;
    if (!reader.ReadSample(flags, timestamp, sample)) return std::nullopt;

    if (flags & media::kCurrentMediaTypeChanged) {
      std::printf("Type change - not supported by WAVE file format.\n");
      break;
    }
    if (flags & media::kEndOfStream) {
      std::printf("End of input file.\n");
      break;
    }
    if (!sample) {
      std::printf("No sample\n");
    } else {
      const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(sample->data.size(), limit - written));
      if (count > 0 && std::fwrite(sample->data.data(), 1, count, file_.get()) != count) {
        writeError_ = errno;
        return std::nullopt;
      }
      written += count;
      context_.filePosition = limit == 0 ? 0 : static_cast<uint32_t>(uint64_t{written} * kFirstStageEnd / limit);
      PublishProgress(context_, entry_);
      if (written >= limit) break;
    }
    stop = context_.runState == RunState::CancelRequested;
  }
  std::printf("Wrote %u bytes of audio data.\n", written);
  return written;
}

bool WavDecoder::FinishWavFile(uint32_t headerLength, uint32_t dataLength) {
  return WriteLe32At(file_.get(), static_cast<long>(headerLength - 4), dataLength) &&
         WriteLe32At(file_.get(), 4, headerLength + dataLength - 8);
}

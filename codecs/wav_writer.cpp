#include "codecs/wav_writer.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "codecs/growing_file.h"
#include "codecs/loudness_meter.h"
#include "codecs/media_layer.h"

namespace {

// ds64 body: RIFF size, data size, sample count (64 bits each), table length.
constexpr uint32_t kDs64BodySize = 28;
constexpr uint32_t kChunkHeadSize = 8;
constexpr uint32_t kRiffHeadSize = 12;
// A size field that points to the ds64 chunk instead.
constexpr uint32_t kSizeInDs64 = 0xFFFFFFFFu;
constexpr mode_t kPrivateMode = 0600;
// A following reader is told of new samples in steps of this many bytes:
// each step costs a flush and a wake-up.
constexpr uint64_t kPublishStep = 256 * 1024;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

WavWriter::~WavWriter() = default;

bool WavWriter::Fail(const std::string& what) {
  const int code = errno;
  error_ = what + " " + path_.string();
  if (code != 0) error_ += std::string(": ") + std::strerror(code);
  return false;
}

bool WavWriter::Begin(const std::filesystem::path& path, const std::vector<uint8_t>& formatBlock) {
  path_ = path;
  dataBytes_ = 0;
  rf64_ = false;
  errno = 0;
  constexpr size_t kBlockAlignOffset = 12;
  if (formatBlock.size() < kBlockAlignOffset + 2 || Get16(formatBlock.data() + kBlockAlignOffset) == 0) {
    error_ = "no PCM format to write";
    return false;
  }
  format_ = formatBlock;
  mixing_ = false;
  limiting_ = false;
  if (shape_ != nullptr && !ShapeChannels()) return false;
  blockAlign_ = Get16(format_.data() + kBlockAlignOffset);
  // A format the meter cannot read leaves the row unmeasured; it says why.
  if (meter_ != nullptr) meter_->Start(format_);
  // The intermediate file lives where others may plant a link: never follow one.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
  if (fd < 0) return Fail("cannot create");
  file_.reset(fdopen(fd, "wb"));
  if (!file_) {
    close(fd);
    return Fail("cannot create");
  }
  headerBytes_ =
      kRiffHeadSize + kChunkHeadSize + kDs64BodySize + kChunkHeadSize + format_.size() + kChunkHeadSize;
  unpublished_ = 0;
  if (!WriteHeader(/*rewrite=*/false)) return Fail("cannot write to");
  return growing_ == nullptr || Publish();
}

// The bytes so far leave the stream's buffer, so that a reader of the file
// sees them, and the reader hears of them.
bool WavWriter::Publish() {
  if (std::fflush(file_.get()) != 0) return Fail("cannot write to");
  growing_->Publish(headerBytes_ + dataBytes_);
  unpublished_ = 0;
  return true;
}

bool WavWriter::WriteHeader(bool rewrite) {
  const auto formatSize = static_cast<uint32_t>(format_.size());
  const uint64_t pad = dataBytes_ & 1;
  const uint64_t riffSize = kRiffHeadSize - kChunkHeadSize + kChunkHeadSize + kDs64BodySize +
                            kChunkHeadSize + formatSize + kChunkHeadSize + dataBytes_ + pad;
  std::vector<uint8_t> head(kRiffHeadSize + kChunkHeadSize + kDs64BodySize + kChunkHeadSize +
                            formatSize + kChunkHeadSize);
  uint8_t* p = head.data();
  std::memcpy(p, rf64_ ? "RF64" : "RIFF", 4);
  Put32(p + 4, rf64_ ? kSizeInDs64 : static_cast<uint32_t>(riffSize));
  std::memcpy(p + 8, "WAVE", 4);
  p += kRiffHeadSize;
  std::memcpy(p, rf64_ ? "ds64" : "JUNK", 4);
  Put32(p + 4, kDs64BodySize);
  if (rf64_) {
    Put64(p + 8, riffSize);
    Put64(p + 16, dataBytes_);
    Put64(p + 24, dataBytes_ / blockAlign_);
    Put32(p + 32, 0);  // no table of other chunk sizes
  }
  p += kChunkHeadSize + kDs64BodySize;
  std::memcpy(p, "fmt ", 4);
  Put32(p + 4, formatSize);
  std::memcpy(p + kChunkHeadSize, format_.data(), formatSize);
  p += kChunkHeadSize + formatSize;
  std::memcpy(p, "data", 4);
  Put32(p + 4, rf64_ ? kSizeInDs64 : static_cast<uint32_t>(dataBytes_));

  std::FILE* f = file_.get();
  // The first header goes out with the samples' buffer; only a rewrite seeks.
  if (!rewrite) return std::fwrite(head.data(), 1, head.size(), f) == head.size();
  return fseeko(f, 0, SEEK_SET) == 0 && std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
         fseeko(f, 0, SEEK_END) == 0;
}

// The format block of the target's layout and limits in place of the
// source's, and the mixer and limiter that get there.
bool WavWriter::ShapeChannels() {
  constexpr size_t kChannelsOffset = 2;
  constexpr size_t kRateOffset = 4;
  constexpr size_t kBitsOffset = 14;
  const uint16_t channels = Get16(format_.data() + kChannelsOffset);
  const uint16_t wanted = TargetChannels(*shape_, channels);
  const uint16_t bits = format_.size() >= kBitsOffset + 2 ? Get16(format_.data() + kBitsOffset) : 0;
  const uint32_t rate = Get16(format_.data() + kRateOffset) | uint32_t{Get16(format_.data() + kRateOffset + 2)} << 16;
  const uint32_t wantedRate = LimitedRate(*shape_, rate);
  const uint16_t wantedBits = LimitedBits(*shape_, bits);
  if (wanted == channels && wantedRate == rate && wantedBits == bits) return true;
  if (wanted != channels && !mixer_.Start(channels, wanted, bits)) {
    error_ = "no downmix from " + std::to_string(channels) + " channels of " + std::to_string(bits) + " bits";
    return false;
  }
  mixing_ = wanted != channels;
  limiting_ = wantedRate != rate || wantedBits != bits;
  if (limiting_ && !limiter_.Start(wanted, rate, wantedRate, bits, wantedBits, error_)) return false;
  format_ = PcmFormatBlock(wanted, wantedRate, wantedBits);
  return true;
}

bool WavWriter::Write(const void* data, size_t bytes) {
  if (!file_) {
    error_ = "the WAV file is not open";
    return false;
  }
  if (mixing_) {
    mixer_.Mix(static_cast<const uint8_t*>(data), bytes, mixed_);
    data = mixed_.data();
    bytes = mixed_.size();
  }
  if (limiting_) {
    if (!limiter_.Convert(static_cast<const uint8_t*>(data), bytes, limited_)) {
      error_ = "the sample rate conversion failed";
      return false;
    }
    data = limited_.data();
    bytes = limited_.size();
  }
  return WriteShaped(data, bytes);
}

bool WavWriter::WriteShaped(const void* data, size_t bytes) {
  errno = 0;
  if (growing_ != nullptr && growing_->Abandoned()) {
    error_ = "the encoder stopped";
    return false;
  }
  if (bytes > 0 && std::fwrite(data, 1, bytes, file_.get()) != bytes) return Fail("cannot write to");
  dataBytes_ += bytes;
  unpublished_ += bytes;
  if (meter_ != nullptr) meter_->Add(data, bytes);
  // The header turns RF64 as soon as the sizes no longer fit, so even a run
  // killed from here on leaves a file whose header is not wrapped around.
  const uint64_t riffSize = kRiffHeadSize - kChunkHeadSize + kChunkHeadSize + kDs64BodySize +
                            kChunkHeadSize + format_.size() + kChunkHeadSize + dataBytes_ + 1;
  if (!rf64_ && riffSize > riffLimit_) {
    rf64_ = true;
    if (!WriteHeader(/*rewrite=*/true)) return Fail("cannot write to");
  }
  return growing_ == nullptr || unpublished_ < kPublishStep || Publish();
}

bool WavWriter::Finish() {
  if (!file_) {
    error_ = "the WAV file is not open";
    return false;
  }
  if (limiting_) {
    // The resampler holds the last few frames until it is told the end.
    if (!limiter_.Finish(limited_)) {
      error_ = "the sample rate conversion failed";
      return false;
    }
    if (!limited_.empty() && !WriteShaped(limited_.data(), limited_.size())) return false;
  }
  errno = 0;
  const uint8_t zero = 0;
  if ((dataBytes_ & 1) != 0 && std::fwrite(&zero, 1, 1, file_.get()) != 1) return Fail("cannot write to");
  if (!WriteHeader(/*rewrite=*/true)) return Fail("cannot write to");
  // Closing flushes; a full disk shows here.
  if (std::fclose(file_.release()) != 0) return Fail("cannot write to");
  if (growing_ != nullptr) growing_->Complete(headerBytes_ + dataBytes_);
  return true;
}

std::vector<uint8_t> PcmFormatBlock(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample) {
  media::MediaType type;
  type.majorType = media::MajorType::Audio;
  type.subtype = media::Subtype::Pcm;
  type.SetUInt32(media::Attribute::SamplesPerSecond, sampleRate);
  type.SetUInt32(media::Attribute::NumChannels, channels);
  type.SetUInt32(media::Attribute::BitsPerSample, bitsPerSample);
  return media::WaveFormatBlock(type);
}

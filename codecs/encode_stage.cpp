#include "codecs/encode_stage.h"

#include <algorithm>
#include <cstdio>

#include "codecs/encoder_choices.h"
#include "codecs/format_choices.h"
#include "codecs/growing_file.h"
#include "codecs/lossless_verify.h"
#include "codecs/stage_job.h"
#include "probe/file_entry.h"

namespace {

using media::Attribute;
using media::Subtype;

// Lossy encoders get the rate and layout every player takes.
constexpr uint32_t kLossySampleRate = 44100;
constexpr uint32_t kLossyChannels = 2;
// ALAC and FLAC ignore the bit rate; the value only fills the request.
constexpr uint32_t kLosslessBytesPerSecond = 16000;
// Opus runs at its own rate; a mono source stays mono, anything wider is
// mixed to stereo.
constexpr uint32_t kOpusSampleRate = 48000;
constexpr uint32_t kOpusMaxChannels = 2;

// Why a stage that followed the first one stops when that one fails; the
// row names the first stage's own reason instead.
constexpr const char* kStoppedText = "the decoder stopped";

// The blocks the media layer's WAV reader delivers: about 4 KiB of whole frames.
constexpr size_t kPacketTarget = 4096;
size_t PacketBytes(size_t blockAlign) {
  return std::max(blockAlign, kPacketTarget / blockAlign * blockAlign);
}

// The PCM type the media layer's reader gives for a WAV file of this layout.
media::MediaType PcmInputType(const WavLayout& layout) {
  media::MediaType type;
  type.majorType = media::MajorType::Audio;
  type.subtype = Subtype::Pcm;
  type.SetUInt32(Attribute::SamplesPerSecond, layout.sampleRate);
  type.SetUInt32(Attribute::NumChannels, layout.channels);
  type.SetUInt32(Attribute::BitsPerSample, layout.bitsPerSample);
  type.SetUInt32(Attribute::ValidBitsPerSample, layout.bitsPerSample);
  type.SetUInt32(Attribute::BlockAlignment, layout.blockAlign);
  type.SetUInt32(Attribute::AvgBytesPerSecond, layout.sampleRate * layout.blockAlign);
  return type;
}

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

uint32_t BytesPerSecond(uint16_t kbps) { return kbps * 1000u / 8u; }

// The rate, channels and bit rate asked of the encoder.
struct OutputShape {
  uint32_t sampleRate = kLossySampleRate;
  uint32_t channels = kLossyChannels;
  uint32_t bytesPerSecond = kLosslessBytesPerSecond;  // 0: any the encoder lists (MP3 VBR)
  bool nearestBitRate = false;  // a rate or layout whose list lacks the chosen bit rate takes the nearest
};

OutputShape ShapeOf(const EncoderSettings& encoder, Subtype subtype, const media::MediaType& input) {
  OutputShape shape;
  const uint32_t sourceRate = input.Value(Attribute::SamplesPerSecond);
  const uint32_t sourceChannels = input.Value(Attribute::NumChannels);
  switch (encoder.target) {
    case AudioFormat::Aac:
    case AudioFormat::Mp3: {
      const bool mp3 = encoder.target == AudioFormat::Mp3;
      shape.bytesPerSecond = BytesPerSecond(mp3 ? encoder.mp3BitRate : encoder.aacBitRate);
      if (mp3 && encoder.mp3Vbr) shape.bytesPerSecond = 0;
      shape.sampleRate = LossyOutputRate(subtype, encoder.lossyRate, sourceRate);
      // A device's limit below the chosen rate: the encoder's nearest rate within it.
      if (encoder.maxRate != 0 && shape.sampleRate > encoder.maxRate)
        shape.sampleRate = LossyOutputRate(subtype, kLossyRateAsSource, encoder.maxRate);
      if (encoder.lossyMono || encoder.maxChannels == 1) shape.channels = 1;
      // Off the usual 44100 Hz stereo the encoder lists other rates.
      shape.nearestBitRate = shape.sampleRate != kLossySampleRate || shape.channels != kLossyChannels;
      break;
    }
    case AudioFormat::Opus:
      shape.bytesPerSecond = BytesPerSecond(encoder.opusBitRate);
      shape.sampleRate = kOpusSampleRate;
      shape.channels = std::min(sourceChannels, encoder.maxChannels == 1 ? 1 : kOpusMaxChannels);
      break;
    default:
      // A lossless target keeps the source's rate and channels: resampling or
      // remixing would lose the very data the user chose a lossless format for.
      shape.sampleRate = sourceRate;
      shape.channels = sourceChannels;
      break;
  }
  return shape;
}

std::string RefusalText(AudioFormat target, Subtype subtype, const OutputShape& shape, uint32_t bits) {
  const std::string name(FormatInfo(target).shortName);
  if (media::IsLosslessSubtype(subtype)) {
    media::MediaType type;
    type.majorType = media::MajorType::Audio;
    type.subtype = subtype;
    type.SetUInt32(Attribute::SamplesPerSecond, shape.sampleRate);
    type.SetUInt32(Attribute::NumChannels, shape.channels);
    type.SetUInt32(Attribute::BitsPerSample, bits);
    type.SetUInt32(Attribute::ValidBitsPerSample, bits);
    const std::string why = media::LosslessRefusal(type);
    return "the " + name + " encoder cannot store " + std::to_string(shape.channels) + " channels at " +
           std::to_string(shape.sampleRate) + " Hz, " + std::to_string(bits) + " bits" +
           (why.empty() ? "" : " (" + why + ")");
  }
  return "the " + name + " encoder does not offer " + std::to_string(shape.bytesPerSecond * 8 / 1000) + " kbps at " +
         std::to_string(shape.sampleRate) + " Hz " + (shape.channels == 1 ? "mono" : "stereo");
}

}  // namespace

EncodeStage::EncodeStage(const StageJob& job) : job_(job), entry_(*job.entry) {}
EncodeStage::~EncodeStage() = default;

bool EncodeStage::SelectOutputType(uint32_t sampleRate, uint32_t bitsPerSample, uint32_t bytesPerSecond,
                                    uint32_t channels, Subtype subtype, media::MediaType& chosen,
                                    bool nearestBitRate) {
  if (media::IsLosslessSubtype(subtype)) {
    // Lossless targets store the source as it is: the type is the request.
    media::MediaType type;
    type.majorType = media::MajorType::Audio;
    type.subtype = subtype;
    type.SetUInt32(Attribute::SamplesPerSecond, sampleRate);
    type.SetUInt32(Attribute::NumChannels, channels);
    type.SetUInt32(Attribute::BitsPerSample, bitsPerSample);
    type.SetUInt32(Attribute::ValidBitsPerSample, bitsPerSample);
    if (!media::OutputTypeAccepted(type)) return false;
    chosen = type;
    return true;
  }
  std::vector<media::MediaType> types;
  if (!media::AvailableOutputTypes(subtype, types) || types.empty()) return false;

  // Which fields must equal the request, per encoder: the MP3 and Opus
  // catalogues have no widths.
  const bool opus = subtype == Subtype::Opus;
  const bool matchBits = subtype != Subtype::Mp3 && !opus;
  nearestBitRate = nearestBitRate || opus;
  // Opus: a hand-edited rate the list lacks gets the nearest listed one of
  // the same rate and channel count.
  const media::MediaType* nearest = nullptr;
  for (const media::MediaType& type : types) {
    if (type.majorType != media::MajorType::Audio || type.subtype != subtype) continue;
    if (type.Value(Attribute::SamplesPerSecond) != sampleRate) continue;
    if (matchBits && type.Value(Attribute::BitsPerSample) != bitsPerSample) continue;
    if (type.Value(Attribute::NumChannels) != channels) continue;
    const uint32_t bytes = type.Value(Attribute::AvgBytesPerSecond);
    if (nearestBitRate && (nearest == nullptr ||
                 Distance(bytes, bytesPerSecond) <
                     Distance(nearest->Value(Attribute::AvgBytesPerSecond), bytesPerSecond))) {
      nearest = &type;
    }
    if (bytesPerSecond != 0 && bytes != bytesPerSecond) continue;
    chosen = type;
    return true;
  }
  if (nearest != nullptr) {
    chosen = *nearest;
    return true;
  }
  // Nothing else stands in: another entry would be another rate or layout
  // than the user chose.
  return false;
}

bool EncodeStage::Transcode(const std::filesystem::path& outputPath, std::string& reason) {
  media::MediaType inputType;
  if (!OpenInput(inputType, reason)) return false;
  writer_ = media::SinkWriter::Create(outputPath, &reason);
  if (!writer_) return false;

  const uint32_t bits = inputType.Value(Attribute::BitsPerSample);

  const AudioFormat target = job_.encoder.target;
  const auto subtype = EncoderSubtype(target);
  if (!subtype) {  // a hand-edited target no encoder makes
    reason = "no encoder makes this target";
    return false;
  }

  const OutputShape shape = ShapeOf(job_.encoder, *subtype, inputType);
  media::MediaType outputType;
  if (!SelectOutputType(shape.sampleRate, bits, shape.bytesPerSecond, shape.channels, *subtype, outputType,
                        shape.nearestBitRate)) {
    reason = RefusalText(target, *subtype, shape, bits);
    return false;
  }
  writer_->SetEncoderOptions(WriterOptionsFor(job_.encoder));
  // WavPack's MD5 option is not written by FFmpeg's encoder: both lossless
  // targets are checked by decoding.
  verifying_ = (target == AudioFormat::Flac || target == AudioFormat::WavPack) && job_.encoder.flacVerify;
  if (!writer_->AddStream(outputType, streamIndex_) || !writer_->SetInputMediaType(streamIndex_, inputType) ||
      !writer_->BeginWriting()) {
    reason = "the encoder refused the input: " + writer_->LastError();
    return false;
  }
  if (!PumpSamples(reason)) return false;
  if (!verifying_ || job_.Canceled()) return true;
  return VerifyLosslessOutput(outputPath, sourceDigest_.Finish(), reason);
}

bool EncodeStage::OpenInput(media::MediaType& inputType, std::string& reason) {
  if (job_.growing != nullptr && FollowInput(inputType, reason)) return true;
  if (!reason.empty()) return false;
  std::string error;
  reader_ = media::SourceReader::Open(job_.intermediatePath, &error);
  if (!reader_) {
    reason = "cannot read the intermediate file: " + error;
    return false;
  }
  if (!reader_->GetCurrentMediaType(inputType)) {
    reason = "cannot read the intermediate file: " + reader_->LastError();
    return false;
  }
  return true;
}

// The intermediate file as its first stage writes it. False with no reason
// for a format only the media layer reads: that waits for the whole file.
bool EncodeStage::FollowInput(media::MediaType& inputType, std::string& reason) {
  follower_ = std::make_unique<WavFollower>(job_.intermediatePath, *job_.growing, job_.runState);
  switch (follower_->Open()) {
    case WavFollower::Status::Data:
      break;
    case WavFollower::Status::Stopped:
      reason = kStoppedText;
      return false;
    default:
      reason = "cannot read the intermediate file: " + follower_->Error();
      return false;
  }
  if (follower_->Readable()) {
    inputType = PcmInputType(follower_->Layout());
    return true;
  }
  follower_.reset();
  if (job_.growing->WaitForEnd(job_.runState)) return false;
  reason = kStoppedText;
  return false;
}

bool EncodeStage::ReadNext(uint32_t& flags, int64_t& timestamp, std::optional<media::Sample>& sample,
                           std::string& reason) {
  if (!follower_) {
    if (reader_->ReadSample(flags, timestamp, sample)) return true;
    // A file we wrote ourselves that cannot be read back will not recover.
    reason = "cannot read the intermediate file: " + reader_->LastError();
    return false;
  }
  const WavLayout& layout = follower_->Layout();
  timestamp = static_cast<int64_t>(follower_->DataRead() / layout.blockAlign * media::kTicksPerSecond /
                                   layout.sampleRate);
  std::vector<uint8_t> block(PacketBytes(layout.blockAlign));
  size_t got = 0;
  switch (follower_->Read(block.data(), block.size(), got)) {
    case WavFollower::Status::Data:
      block.resize(got);
      sample = media::Sample{std::move(block), timestamp, 0};
      return true;
    case WavFollower::Status::End:
      flags |= media::kEndOfStream;
      return true;
    case WavFollower::Status::Stopped:
      // A cancel ends the stream as a whole file's reader does.
      if (job_.Canceled()) return true;
      reason = kStoppedText;
      return false;
    case WavFollower::Status::Failed:
      break;
  }
  reason = "cannot read the intermediate file: " + follower_->Error();
  return false;
}

bool EncodeStage::PumpSamples(std::string& reason) {
  bool ok = true;
  for (;;) {
    uint32_t flags = 0;
    int64_t timestamp = 0;
    std::optional<media::Sample> sample;
    if (!ReadNext(flags, timestamp, sample, reason)) {
      ok = false;
      break;
    }
    if (sample && verifying_) sourceDigest_.Add(sample->data);
    if (sample && !writer_->WriteSample(streamIndex_, *sample)) {
      reason = "encoding failed: " + writer_->LastError();
      ok = false;
      break;
    }
    const double t = static_cast<double>(timestamp) / media::kTicksPerSecond;
    if (t != 0 && entry_.duration > 0) {
      const auto share = static_cast<uint32_t>(std::min(500.0 * t / entry_.duration, 500.0));
      job_.Report(kFirstStageEnd + share);
    }
    if ((flags & media::kEndOfStream) || job_.Canceled()) break;
  }
  // A cancelled or failed copy still closes the file properly.
  const bool finalized = writer_->Finalize();
  if (ok && !finalized) reason = "encoding failed: " + writer_->LastError();
  reader_.reset();
  follower_.reset();
  return ok && finalized;
}

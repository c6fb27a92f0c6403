#include "support/media_fixture.h"

#include <algorithm>
#include <cstdio>
#include <array>

namespace fixture {

namespace {

constexpr size_t kBlockFrames = 4096;  // frames per WriteSample call
constexpr uint32_t kBitsPerByte = 8;
constexpr uint32_t kBitsPerKilobit = 1000;

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

int32_t ReadLittleEndian(const uint8_t* p, uint32_t bytes) {
  uint32_t value = 0;
  for (uint32_t b = 0; b < bytes; ++b) value |= uint32_t{p[b]} << (8 * b);
  const uint32_t shift = 32 - 8 * bytes;  // sign-extend from the top
  return static_cast<int32_t>(value << shift) >> shift;
}

size_t Id3v2Size(const std::vector<uint8_t>& bytes) {
  constexpr size_t kHeader = 10;
  if (bytes.size() < kHeader || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return 0;
  const size_t size = (size_t{bytes[6]} & 0x7F) << 21 | (size_t{bytes[7]} & 0x7F) << 14 |
                      (size_t{bytes[8]} & 0x7F) << 7 | (size_t{bytes[9]} & 0x7F);
  const bool footer = (bytes[5] & 0x10) != 0;
  return kHeader + size + (footer ? kHeader : 0);
}

// Layer III bit rates (kbps) by index, and sample rates by version and index.
constexpr std::array<uint32_t, 15> kMpeg1Kbps = {0,   32,  40,  48,  56,  64,  80, 96,
                                                 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<uint32_t, 15> kMpeg2Kbps = {0,  8,  16, 24,  32,  40,  48, 56,
                                                 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<std::array<uint32_t, 3>, 4> kRates = {{
    {11025, 12000, 8000},   // MPEG-2.5
    {0, 0, 0},              // reserved
    {22050, 24000, 16000},  // MPEG-2
    {44100, 48000, 32000},  // MPEG-1
}};

std::optional<Mp3Frame> ParseFrame(const std::vector<uint8_t>& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) return std::nullopt;
  const uint8_t* h = bytes.data() + offset;
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
  const uint32_t version = (h[1] >> 3) & 3;
  const uint32_t layer = (h[1] >> 1) & 3;
  const uint32_t bitRateIndex = h[2] >> 4;
  const uint32_t rateIndex = (h[2] >> 2) & 3;
  const uint32_t padding = (h[2] >> 1) & 1;
  constexpr uint32_t kLayer3 = 1;
  if (version == 1 || layer != kLayer3 || bitRateIndex == 0 || bitRateIndex == 15 ||
      rateIndex == 3) {
    return std::nullopt;
  }
  const bool mpeg1 = version == 3;
  const uint32_t kbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[bitRateIndex];
  const uint32_t rate = kRates[version][rateIndex];
  Mp3Frame frame;
  frame.offset = offset;
  frame.samples = mpeg1 ? 1152 : 576;
  // Bytes per frame: samples / 8 bits per byte × bit rate / rate, plus padding.
  frame.size = (frame.samples / kBitsPerByte) * kbps * kBitsPerKilobit / rate + padding;
  if (offset + frame.size > bytes.size()) return std::nullopt;
  return frame;
}

}  // namespace

media::MediaType PcmMediaType(const PcmFormat& pcm) {
  media::MediaType type;
  type.majorType = media::MajorType::Audio;
  type.subtype = media::Subtype::Pcm;
  const uint32_t blockAlign = uint32_t{pcm.channels} * pcm.bits / kBitsPerByte;
  type.SetUInt32(media::Attribute::SamplesPerSecond, pcm.sampleRate);
  type.SetUInt32(media::Attribute::NumChannels, pcm.channels);
  type.SetUInt32(media::Attribute::BitsPerSample, pcm.bits);
  type.SetUInt32(media::Attribute::ValidBitsPerSample, pcm.bits);
  type.SetUInt32(media::Attribute::BlockAlignment, blockAlign);
  type.SetUInt32(media::Attribute::AvgBytesPerSecond, pcm.sampleRate * blockAlign);
  return type;
}

std::optional<media::MediaType> FirstOutputType(media::Subtype subtype, uint32_t rate,
                                                uint32_t channels, std::optional<uint32_t> bits,
                                                std::optional<uint32_t> kbps) {
  using media::Attribute;
  std::vector<media::MediaType> types;
  if (!media::AvailableOutputTypes(subtype, types)) return std::nullopt;
  for (const media::MediaType& type : types) {
    if (type.Value(Attribute::SamplesPerSecond) != rate ||
        type.Value(Attribute::NumChannels) != channels) {
      continue;
    }
    if (bits && type.Value(Attribute::BitsPerSample) != *bits) continue;
    if (kbps && type.Value(Attribute::AvgBytesPerSecond) != *kbps * kBitsPerKilobit / kBitsPerByte) {
      continue;
    }
    return type;
  }
  return std::nullopt;
}

bool EncodeWithMediaLayer(const PcmFormat& pcm, const std::vector<int32_t>& samples,
                          const media::MediaType& outputType, const std::filesystem::path& path,
                          std::string* error) {
  auto writer = media::SinkWriter::Create(path, error);
  if (!writer) return false;
  uint32_t stream = 0;
  const auto fail = [&](const char* step) {
    SetError(error, std::string(step) + ": " + writer->LastError());
    return false;
  };
  if (!writer->AddStream(outputType, stream)) return fail("AddStream");
  if (!writer->SetInputMediaType(stream, PcmMediaType(pcm))) return fail("SetInputMediaType");
  if (!writer->BeginWriting()) return fail("BeginWriting");

  const std::vector<uint8_t> bytes = PackPcm(samples, pcm.bits);
  const size_t blockBytes = kBlockFrames * pcm.channels * (pcm.bits / kBitsPerByte);
  media::Sample block;
  for (size_t at = 0; at < bytes.size(); at += blockBytes) {
    const size_t end = std::min(bytes.size(), at + blockBytes);
    block.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(end));
    if (!writer->WriteSample(stream, block)) return fail("WriteSample");
  }
  if (!writer->Finalize()) return fail("Finalize");
  return true;
}

std::optional<DecodedAudio> DecodeWithMediaLayer(const std::filesystem::path& path,
                                                 std::string* error) {
  auto reader = media::SourceReader::Open(path, error);
  if (!reader) return std::nullopt;
  DecodedAudio out;
  if (!reader->GetNativeMediaType(out.nativeType) ||
      !reader->GetCurrentMediaType(out.currentType)) {
    SetError(error, "media types: " + reader->LastError());
    return std::nullopt;
  }
  out.duration = reader->Duration();
  out.variableBitRate = reader->IsVariableBitRate();
  out.fileSize = reader->TotalFileSize();

  int64_t expectedTime = -1;
  for (;;) {
    uint32_t flags = 0;
    int64_t time = 0;
    std::optional<media::Sample> sample;
    if (!reader->ReadSample(flags, time, sample)) {
      SetError(error, "ReadSample: " + reader->LastError());
      return std::nullopt;
    }
    if ((flags & media::kCurrentMediaTypeChanged) != 0) {
      out.typeChanged = true;
      reader->GetCurrentMediaType(out.currentType);
    }
    if (sample) {
      if (out.firstTime < 0) out.firstTime = time;
      if (expectedTime >= 0 && time != expectedTime) out.contiguousTimes = false;
      expectedTime = sample->time + sample->duration;
      const uint32_t bytes = out.currentType.Value(media::Attribute::BitsPerSample) / kBitsPerByte;
      if (bytes == 0) {
        SetError(error, "no sample width");
        return std::nullopt;
      }
      for (size_t i = 0; i + bytes <= sample->data.size(); i += bytes) {
        out.samples.push_back(ReadLittleEndian(sample->data.data() + i, bytes));
      }
    }
    if ((flags & media::kEndOfStream) != 0) break;
  }
  out.pcm.sampleRate = out.currentType.Value(media::Attribute::SamplesPerSecond);
  out.pcm.channels = static_cast<uint16_t>(out.currentType.Value(media::Attribute::NumChannels));
  out.pcm.bits = static_cast<uint16_t>(out.currentType.Value(media::Attribute::BitsPerSample));
  return out;
}

std::vector<Mp3Frame> Mp3Frames(const std::vector<uint8_t>& bytes) {
  std::vector<Mp3Frame> frames;
  size_t offset = Id3v2Size(bytes);
  while (auto frame = ParseFrame(bytes, offset)) {
    frames.push_back(*frame);
    offset += frame->size;
  }
  return frames;
}

bool WriteMp3WithoutFirstFrame(const std::filesystem::path& source,
                               const std::filesystem::path& target) {
  const std::vector<uint8_t> bytes = ReadBytes(source);
  const std::vector<Mp3Frame> frames = Mp3Frames(bytes);
  if (frames.size() < 2) return false;
  const size_t begin = frames[1].offset;
  const size_t end = frames.back().offset + frames.back().size;
  return WriteBytes(target, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(end)));
}

std::string ShellOutput(const std::string& line) {
  std::string out;
  std::FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace fixture

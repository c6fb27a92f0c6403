#include "codecs/loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Offsets in a WAVEFORMATEX / WAVE_FORMAT_EXTENSIBLE body.
constexpr size_t kPlainBlockSize = 16;
constexpr size_t kSubFormatOffset = 24;
constexpr size_t kExtensibleBlockSize = 40;
// Channels libebur128 measures at most (its limit is far higher; no source has more).
constexpr uint16_t kMaxChannels = 64;
constexpr unsigned kMaxRate = 2822400;  // DSD64's PCM rate: nothing real is faster
constexpr int kFramesPerConversion = 4096;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }

// A 5.1 or 7.1 WAV carries its LFE fourth, which BS.1770 leaves out, and its
// surrounds after; a quad file its surrounds third and fourth.
void MapChannels(ebur128_state* state, uint16_t channels) {
  if (channels == 4) {
    ebur128_set_channel(state, 2, EBUR128_LEFT_SURROUND);
    ebur128_set_channel(state, 3, EBUR128_RIGHT_SURROUND);
  } else if (channels >= 6) {
    ebur128_set_channel(state, 3, EBUR128_UNUSED);
    ebur128_set_channel(state, 4, EBUR128_LEFT_SURROUND);
    ebur128_set_channel(state, 5, EBUR128_RIGHT_SURROUND);
    for (unsigned i = 6; i < channels; ++i) ebur128_set_channel(state, i, EBUR128_UNUSED);
  }
}

std::optional<PcmSampleKind> SampleKind(uint16_t formatCode, uint16_t bits) {
  if (formatCode == kFormatFloat) {
    if (bits == 32) return PcmSampleKind::Float32;
    if (bits == 64) return PcmSampleKind::Float64;
  } else if (formatCode == kFormatPcm) {
    switch (bits) {
      case 8: return PcmSampleKind::UInt8;
      case 16: return PcmSampleKind::Int16;
      case 24: return PcmSampleKind::Int24;
      case 32: return PcmSampleKind::Int32;
      default: break;
    }
  }
  return std::nullopt;
}

}  // namespace

bool LoudnessFigures::Measurable() const { return std::isfinite(integratedLufs); }

double LoudnessFigures::PeakDbfs() const { return peak > 0 ? 20 * std::log10(peak) : -HUGE_VAL; }

void LoudnessMeter::StateDeleter::operator()(ebur128_state* state) const { ebur128_destroy(&state); }

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::Start(const std::vector<uint8_t>& formatBlock) {
  state_.reset();
  gated_.reset();
  truePeakMeter_.reset();
  partial_.clear();
  if (formatBlock.size() < kPlainBlockSize) {
    error_ = "no PCM format to measure";
    return false;
  }
  const uint8_t* p = formatBlock.data();
  formatCode_ = Get16(p);
  if (formatCode_ == kFormatExtensible && formatBlock.size() >= kExtensibleBlockSize)
    formatCode_ = Get16(p + kSubFormatOffset);
  channels_ = Get16(p + 2);
  const uint32_t rate = Get32(p + 4);
  blockAlign_ = Get16(p + 12);
  bits_ = Get16(p + 14);
  const std::optional<PcmSampleKind> kind = SampleKind(formatCode_, bits_);
  if (!kind || channels_ == 0 || channels_ > kMaxChannels || rate == 0 || rate > kMaxRate ||
      blockAlign_ != size_t{channels_} * bits_ / 8) {
    error_ = "no loudness measure for this sample format";
    return false;
  }
  if (range_) {
    state_.reset(ebur128_init(channels_, rate, EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM));
    if (!state_) {
      error_ = "the loudness meter could not start";
      return false;
    }
    MapChannels(state_.get(), channels_);
  }
  gated_.emplace(*kind, channels_, rate);
  if (truePeak_) truePeakMeter_.emplace(*kind, channels_, rate);
  return true;
}

void LoudnessMeter::Add(const void* data, size_t bytes) {
  if (!gated_ || bytes == 0) return;
  auto* in = static_cast<const uint8_t*>(data);
  if (!partial_.empty()) {
    const size_t take = std::min(bytes, blockAlign_ - partial_.size());
    partial_.insert(partial_.end(), in, in + take);
    in += take;
    bytes -= take;
    if (partial_.size() < blockAlign_) return;
    AddFrames(partial_.data(), 1);
    partial_.clear();
  }
  const size_t frames = bytes / blockAlign_;
  AddFrames(in, frames);
  partial_.assign(in + frames * blockAlign_, in + bytes);
}

// libebur128 (the range): 16- and 32-bit integers and floats go in as they are (the file's little
// endian is the machine's; a block that starts off their alignment is copied
// first); 8- and 24-bit samples become floats.
void LoudnessMeter::AddFrames(const uint8_t* data, size_t frames) {
  if (frames == 0) return;
  gated_->Add(data, frames);
  if (truePeakMeter_) truePeakMeter_->Add(data, frames);
  if (state_) AddToLibebur128(data, frames);
}

void LoudnessMeter::AddToLibebur128(const uint8_t* data, size_t frames) {
  ebur128_state* state = state_.get();
  const bool direct = formatCode_ == kFormatFloat || bits_ == 16 || bits_ == 32;
  if (direct && reinterpret_cast<uintptr_t>(data) % (bits_ / 8) != 0) {
    aligned_.resize((frames * blockAlign_ + sizeof(double) - 1) / sizeof(double));
    std::memcpy(aligned_.data(), data, frames * blockAlign_);
    data = reinterpret_cast<const uint8_t*>(aligned_.data());
  }
  if (formatCode_ == kFormatFloat) {
    if (bits_ == 32) ebur128_add_frames_float(state, reinterpret_cast<const float*>(data), frames);
    else ebur128_add_frames_double(state, reinterpret_cast<const double*>(data), frames);
    return;
  }
  if (bits_ == 16) {
    ebur128_add_frames_short(state, reinterpret_cast<const short*>(data), frames);
    return;
  }
  if (bits_ == 32) {
    ebur128_add_frames_int(state, reinterpret_cast<const int*>(data), frames);
    return;
  }
  const size_t bytesPerSample = bits_ / 8;
  while (frames > 0) {
    const size_t chunk = std::min<size_t>(frames, kFramesPerConversion);
    converted_.resize(chunk * channels_);
    for (float& sample : converted_) {
      if (bytesPerSample == 1) {
        sample = static_cast<float>(static_cast<int>(data[0]) - 128) / 128.0f;
      } else {
        const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(data[0]) << 8 |
                                                   static_cast<uint32_t>(data[1]) << 16 |
                                                   static_cast<uint32_t>(data[2]) << 24);
        sample = static_cast<float>(value) / 2147483648.0f;
      }
      data += bytesPerSample;
    }
    ebur128_add_frames_float(state, converted_.data(), chunk);
    frames -= chunk;
  }
}

std::optional<LoudnessFigures> LoudnessMeter::Figures() const {
  const LoudnessMeter* self = this;
  return Combined(std::span<const LoudnessMeter* const>(&self, 1));
}

std::optional<LoudnessFigures> LoudnessMeter::Combined(std::span<const LoudnessMeter* const> meters) {
  std::vector<const GatedLoudness*> gated;
  std::vector<ebur128_state*> rangeStates;
  LoudnessFigures figures;
  bool range = true;
  for (const LoudnessMeter* meter : meters) {
    if (meter == nullptr || !meter->gated_) continue;
    gated.push_back(&*meter->gated_);
    figures.peak = std::max(figures.peak, meter->gated_->SamplePeak());
    if (meter->truePeakMeter_) figures.peak = std::max(figures.peak, meter->truePeakMeter_->Peak());
    figures.truePeak = figures.truePeak && meter->truePeak_;
    range = range && meter->range_;
    if (meter->range_) rangeStates.push_back(meter->state_.get());
  }
  if (gated.empty()) return std::nullopt;
  figures.integratedLufs = GatedLoudness::Integrated(gated);
  if (!range || ebur128_loudness_range_multiple(rangeStates.data(), rangeStates.size(), &figures.rangeLu) !=
                    EBUR128_SUCCESS)
    figures.rangeLu = 0;
  return figures;
}

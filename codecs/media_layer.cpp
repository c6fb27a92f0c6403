// MediaType's accessors and the WAVEFORMATEX block of a PCM type.

#include "codecs/media_layer.h"

#include "codecs/ffmpeg_handles.h"
#include "codecs/media_guard.h"

#include <fluidsynth.h>

#include <array>
#include <cstdarg>
#include <mutex>
#include <string>

#include "app/diagnostics.h"

extern "C" {
#include <libavutil/log.h>
}

namespace media {

namespace {

// Spent by whichever comes first, an explicit choice of level or the default, so the default can
// never replace a choice already made.
std::once_flag logLevelSet;
std::once_flag logsRouted;

// FFmpeg hands a line over in pieces; each thread gathers its own until the
// line ends, so lanes never mix their lines.
void ForwardFfmpegLog(void* object, int level, const char* format, va_list arguments) {
  // FFmpeg filters by level only in its own default callback; a custom one is called for every
  // message and has to drop the unwanted ones itself.
  if (level > av_log_get_level()) return;
  thread_local std::string pending;
  // The formatter updates this flag with whether the last piece ended its line, so it must outlive
  // the call: the context prefix is then printed only where a new line begins.
  thread_local int printPrefix = 1;
  char piece[1024];
  // A piece longer than 1023 characters is cut to fit the buffer.
  av_log_format_line2(object, level, format, arguments, piece, sizeof piece, &printPrefix);
  pending += piece;
  if (pending.empty() || pending.back() != '\n') return;
  pending.pop_back();
  // FFmpeg's levels fall as severity rises, so panic and fatal messages count as errors too. The
  // piece that ends the line sets the level for the whole line.
  const DiagnosticLevel ours = level <= AV_LOG_ERROR     ? DiagnosticLevel::Error
                               : level <= AV_LOG_WARNING ? DiagnosticLevel::Warning
                                                         : DiagnosticLevel::Info;
  Diagnose(ours, "ffmpeg: " + pending);
  pending.clear();
}

void ForwardFluidSynthLog(int level, const char* message, void*) {
  const DiagnosticLevel ours = level <= FLUID_ERR ? DiagnosticLevel::Error
                               : level == FLUID_WARN ? DiagnosticLevel::Warning
                                                     : DiagnosticLevel::Info;
  Diagnose(ours, std::string("fluidsynth: ") + (message != nullptr ? message : ""));
}

// The libraries' messages go to the program's diagnostics, never to the
// terminal of whoever started it.
void RouteLibraryLogs() {
  std::call_once(logsRouted, [] {
    av_log_set_callback(ForwardFfmpegLog);
    // FluidSynth keeps a separate log function for each level, so one registration would catch
    // only that level.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, ForwardFluidSynthLog, nullptr);
  });
}

}  // namespace

// May be called again at any time: only the flag is one-shot, the level is set on each call and
// the last choice holds.
void SetLibraryLogging(bool verbose) {
  RouteLibraryLogs();
  std::call_once(logLevelSet, [] {});  // a later default must not undo this choice
  // The quiet level lies below even panic, so ForwardFfmpegLog then drops every line.
  av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET);
}

// Guarded() calls this before each body it runs; once both flags are spent, a call changes
// nothing.
void ApplyDefaultLibraryLogging() {
  RouteLibraryLogs();
  std::call_once(logLevelSet, [] { av_log_set_level(AV_LOG_ERROR); });
}

namespace {

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// WAVEFORMATEX is 18 bytes; WAVEFORMATEXTENSIBLE adds 22 (valid bits, channel
// mask, sub-format GUID).
constexpr size_t kWaveFormatExSize = 18;
constexpr uint16_t kExtensibleExtraSize = 22;
// The plain header can only describe up to 16-bit mono or stereo unambiguously.
constexpr uint32_t kPlainMaxBits = 16;
constexpr uint32_t kPlainMaxChannels = 2;
// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00AA00389B71, as stored.
constexpr std::array<uint8_t, 16> kPcmSubFormat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                   0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                                                   0x00, 0x38, 0x9B, 0x71};

// Low byte first, and bits above the sixteenth are dropped: 0xFFFE goes out as FE FF.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Low half first, so 44100 (0x0000AC44) goes out as 44 AC 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// The speaker mask of `channels` channels: FFmpeg's default layouts use the
// same bit for each speaker as WAVE files do.
uint32_t ChannelMask(uint32_t channels) {
  ff::ChannelLayout layout;
  layout.SetDefault(static_cast<int>(channels));
  // The mask member is meaningful only in native order. A count without such a default layout
  // gives 0, which in a WAVE header assigns no speakers; stereo gives 3, front left plus front
  // right.
  if (layout.get()->order != AV_CHANNEL_ORDER_NATIVE) return 0;
  return static_cast<uint32_t>(layout.get()->u.mask);
}

}  // namespace

// Gives one entry per channel, in the order the channels are interleaved, or an empty list when
// the count is 0 or has no native default layout.
std::vector<Speaker> DefaultSpeakers(uint32_t channels) {
  ff::ChannelLayout layout;
  layout.SetDefault(static_cast<int>(channels));
  std::vector<Speaker> speakers;
  if (layout.get()->order != AV_CHANNEL_ORDER_NATIVE || channels == 0) return speakers;
  for (int i = 0; i < layout.channels(); ++i) {
    switch (av_channel_layout_channel_from_index(layout.get(), static_cast<unsigned>(i))) {
      case AV_CHAN_FRONT_LEFT:
      case AV_CHAN_FRONT_LEFT_OF_CENTER:
      case AV_CHAN_WIDE_LEFT:
        speakers.push_back(Speaker::FrontLeft);
        break;
      case AV_CHAN_FRONT_RIGHT:
      case AV_CHAN_FRONT_RIGHT_OF_CENTER:
      case AV_CHAN_WIDE_RIGHT:
        speakers.push_back(Speaker::FrontRight);
        break;
      case AV_CHAN_FRONT_CENTER:
        speakers.push_back(Speaker::FrontCentre);
        break;
      case AV_CHAN_LOW_FREQUENCY:
      case AV_CHAN_LOW_FREQUENCY_2:
        speakers.push_back(Speaker::LowFrequency);
        break;
      // Back and side positions share one surround speaker, so a layout with both, such as 7.1,
      // lists each surround twice.
      case AV_CHAN_BACK_LEFT:
      case AV_CHAN_SIDE_LEFT:
        speakers.push_back(Speaker::LeftSurround);
        break;
      case AV_CHAN_BACK_RIGHT:
      case AV_CHAN_SIDE_RIGHT:
        speakers.push_back(Speaker::RightSurround);
        break;
      // Positions without a case of their own still add an entry; skipping one would shift the
      // later entries away from their channels.
      default:
        speakers.push_back(Speaker::BackCentre);
        break;
    }
  }
  return speakers;
}

bool MediaType::GetUInt32(Attribute key, uint32_t& value) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return false;
  value = it->second;
  return true;
}

uint32_t MediaType::Value(Attribute key, uint32_t fallback) const {
  const auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

// Passes no error string, so an exception and an unsuitable type look the same to the caller: an
// empty block.
std::vector<uint8_t> WaveFormatBlock(const MediaType& pcmType) {
  return Guarded(nullptr, std::vector<uint8_t>{}, [&] {
    std::vector<uint8_t> out;
    if (pcmType.majorType != MajorType::Audio || pcmType.subtype != Subtype::Pcm) return out;
    const uint32_t rate = pcmType.Value(Attribute::SamplesPerSecond);
    const uint32_t channels = pcmType.Value(Attribute::NumChannels);
    const uint32_t bits = pcmType.Value(Attribute::BitsPerSample);
    // The header holds the channel count in 16 bits, and samples must fill whole bytes, which
    // leaves widths of 8, 16, 24 and 32.
    if (rate == 0 || channels == 0 || channels > 0xFFFF || bits == 0 || bits % 8 != 0 ||
        bits > 32) {
      return out;
    }
    const uint32_t validBits = pcmType.Value(Attribute::ValidBitsPerSample, bits);
    if (validBits == 0 || validBits > bits) return out;
    // Values set in the type win over derived ones. For 16-bit stereo at 44100 Hz the derived ones
    // are 2 * 16 / 8 = 4 bytes per frame and 44100 * 4 = 176400 bytes per second.
    const uint32_t blockAlign = pcmType.Value(Attribute::BlockAlignment, channels * bits / 8);
    const uint32_t bytesPerSecond =
        pcmType.Value(Attribute::AvgBytesPerSecond, rate * blockAlign);

    // The plain header has no field for valid bits, so 20 valid bits in a 24-bit container need
    // the long form, as does any width or channel count over the plain limits.
    const bool extensible = bits > kPlainMaxBits || channels > kPlainMaxChannels ||
                            validBits != bits;
    out.reserve(kWaveFormatExSize + kExtensibleExtraSize);
    Put16(out, extensible ? kWaveFormatExtensible : kWaveFormatPcm);
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, bytesPerSecond);
    Put16(out, blockAlign);
    Put16(out, bits);
    // The plain form still ends with its extra-size field, set to 0, which brings it to 18 bytes.
    if (!extensible) {
      Put16(out, 0);
      return out;
    }
    Put16(out, kExtensibleExtraSize);
    Put16(out, validBits);
    Put32(out, ChannelMask(channels));
    out.insert(out.end(), kPcmSubFormat.begin(), kPcmSubFormat.end());
    return out;
  });
}

}  // namespace media

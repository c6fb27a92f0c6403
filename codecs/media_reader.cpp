// SourceReader: decodes the first audio stream of a file to interleaved
// little-endian PCM of 16 or 24 bits.

#include "codecs/ffmpeg_handles.h"
#include "codecs/guarded_input.h"
#include "codecs/media_guard.h"
#include "codecs/media_layer.h"
#include "codecs/mp3_vbr_header.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <system_error>
#include <utility>

namespace media {

namespace {

constexpr uint32_t kBitsPerByte = 8;
constexpr uint32_t kLossyBits = 16;     // what lossy sources are delivered as
constexpr uint32_t kNarrowBits = 16;    // 8..16-bit lossless sources
constexpr uint32_t kWideBits = 24;      // 17..32-bit and floating-point sources
constexpr int kPackedWideBytes = 3;     // 24-bit samples go out as 3 bytes
constexpr AVRational kTicks = {1, static_cast<int>(kTicksPerSecond)};

bool IsFloatFormat(AVSampleFormat format) {
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  return packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
}

bool IsFloatPcmCodec(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_PCM_F16LE:
    case AV_CODEC_ID_PCM_F24LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_F64LE: return true;
    default: return false;
  }
}

bool IsIntegerPcmCodec(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_U16LE:
    case AV_CODEC_ID_PCM_U16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_U24LE:
    case AV_CODEC_ID_PCM_U24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_U32LE:
    case AV_CODEC_ID_PCM_U32BE:
    case AV_CODEC_ID_PCM_S64LE:
    case AV_CODEC_ID_PCM_S64BE:
    case AV_CODEC_ID_PCM_S8_PLANAR:
    case AV_CODEC_ID_PCM_S16LE_PLANAR:
    case AV_CODEC_ID_PCM_S16BE_PLANAR:
    case AV_CODEC_ID_PCM_S24LE_PLANAR:
    case AV_CODEC_ID_PCM_S32LE_PLANAR:
    case AV_CODEC_ID_PCM_S24DAUD:
    case AV_CODEC_ID_PCM_BLURAY:
    case AV_CODEC_ID_PCM_DVD: return true;
    default: return false;
  }
}

Subtype SubtypeOf(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM: return Subtype::Aac;
    case AV_CODEC_ID_ALAC: return Subtype::Alac;
    case AV_CODEC_ID_FLAC: return Subtype::Flac;
    case AV_CODEC_ID_MP3: return Subtype::Mp3;
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2: return Subtype::WmAudioV8;
    case AV_CODEC_ID_WMAPRO:
    case AV_CODEC_ID_WMALOSSLESS: return Subtype::WmAudioV9;
    case AV_CODEC_ID_VORBIS: return Subtype::Vorbis;
    case AV_CODEC_ID_OPUS: return Subtype::Opus;
    case AV_CODEC_ID_WAVPACK: return Subtype::WavPack;
    default: break;
  }
  if (IsIntegerPcmCodec(id)) return Subtype::Pcm;
  if (IsFloatPcmCodec(id)) return Subtype::Float;
  return Subtype::Other;
}

bool IsLossless(AVCodecID id) {
  // WavPack is marked lossy as well, for its hybrid mode; its usual files
  // are lossless and keep their width.
  if (id == AV_CODEC_ID_WAVPACK) return true;
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
  return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSLESS) != 0 &&
         (descriptor->props & AV_CODEC_PROP_LOSSY) == 0;
}

// The source's own sample width where it has one: the meaningful bits, else
// the coded width, else the PCM codec's width. 0 when unknown.
uint32_t SourceBits(const AVCodecParameters& par) {
  if (par.bits_per_raw_sample > 0) return static_cast<uint32_t>(par.bits_per_raw_sample);
  if (par.bits_per_coded_sample > 0) return static_cast<uint32_t>(par.bits_per_coded_sample);
  return static_cast<uint32_t>(std::max(av_get_bits_per_sample(par.codec_id), 0));
}

// The width ReadSample delivers for this stream (see media_layer.h).
uint32_t DeliveredBits(const AVCodecParameters& par) {
  // DSD decodes to float PCM whose quiet end matters (the rate conversion
  // after it keeps 24 bits).
  if (par.codec_id >= AV_CODEC_ID_DSD_LSBF && par.codec_id <= AV_CODEC_ID_DSD_MSBF_PLANAR) return kWideBits;
  if (!IsLossless(par.codec_id)) return kLossyBits;
  if (IsFloatPcmCodec(par.codec_id) || IsFloatFormat(static_cast<AVSampleFormat>(par.format))) {
    return kWideBits;
  }
  uint32_t bits = SourceBits(par);
  if (bits == 0) {
    bits = static_cast<uint32_t>(
        av_get_bytes_per_sample(static_cast<AVSampleFormat>(par.format))) * kBitsPerByte;
  }
  return bits > kNarrowBits ? kWideBits : kNarrowBits;
}

MediaType PcmType(uint32_t rate, uint32_t channels, uint32_t bits) {
  MediaType type;
  type.majorType = MajorType::Audio;
  type.subtype = Subtype::Pcm;
  const uint32_t blockAlign = channels * bits / kBitsPerByte;
  type.SetUInt32(Attribute::SamplesPerSecond, rate);
  type.SetUInt32(Attribute::NumChannels, channels);
  type.SetUInt32(Attribute::BitsPerSample, bits);
  type.SetUInt32(Attribute::ValidBitsPerSample, bits);
  type.SetUInt32(Attribute::BlockAlignment, blockAlign);
  type.SetUInt32(Attribute::AvgBytesPerSecond, rate * blockAlign);
  return type;
}

bool IsMp4Family(const AVFormatContext& format) {
  return format.iformat != nullptr && std::string_view(format.iformat->name).find("mp4") != std::string_view::npos;
}

int FirstAudioStream(const AVFormatContext& format) {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Samples a packet's skip side data removes: from its start and from its end.
int64_t SkippedSamples(const AVPacket& packet) {
  size_t size = 0;
  const uint8_t* data = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
  constexpr size_t kSkipFieldsSize = 8;  // u32le start skip, u32le end discard
  if (data == nullptr || size < kSkipFieldsSize) return 0;
  const auto le32 = [](const uint8_t* p) {
    return int64_t{p[0]} | int64_t{p[1]} << 8 | int64_t{p[2]} << 16 | int64_t{p[3]} << 24;
  };
  return le32(data) + le32(data + 4);
}

}  // namespace

struct SourceReader::Impl {
  std::filesystem::path path;
  std::string error;

  ff::GuardedIo io;  // before the demuxer it serves
  ff::InputFormat format;
  AVStream* stream = nullptr;
  ff::CodecContext decoder;
  ff::Packet packet;
  ff::Frame frame;
  ff::Resampler converter;  // decoder's format -> packed s16/s32, same rate

  bool selected = true;
  uint32_t outBits = kLossyBits;
  MediaType current;
  // What the converter was set up for.
  int convRate = 0;
  int convFormat = AV_SAMPLE_FMT_NONE;
  ff::ChannelLayout convLayout;
  ff::SampleBuffer converted;
  // Float values decoded, and those that were not finite.
  NonFiniteCount nonFinite;
  std::vector<std::vector<uint8_t>> repaired;  // planes of a frame with such values
  std::vector<const uint8_t*> repairedPlanes;

  bool flushing = false;  // the demuxer is at its end; the decoder is draining
  // Frames delivered at the current rate, and the time where that rate began.
  int64_t deliveredFrames = 0;
  int64_t rateStartTicks = 0;
  // Frames an mp4 track's edit list gives the stream; decoding stops there so
  // encoder padding at the end is not delivered. -1 for other containers,
  // when not known exactly, or after a rate change.
  int64_t frameLimit = -1;
  // After SeekToFrame: the frame asked for, until the first decoded frame
  // tells where the seek landed (-1 otherwise), and the frames still to drop
  // before it.
  int64_t seekTarget = -1;
  int64_t skipFrames = 0;

  mutable std::optional<int64_t> duration;
  mutable bool durationKnown = false;
  // What FFmpeg must not see of the file's tags (see tags/tag_guard.h); the
  // demuxers of the scans below read through them too.
  std::vector<BytePatch> tagPatches;

  bool Fail(std::string text) {
    error = std::move(text);
    return false;
  }

  bool OpenFile();
  bool ContainerDurationIsExact() const;
  std::optional<int64_t> CountFrames() const;
  std::optional<int64_t> CountDuration() const;
  std::optional<int64_t> ComputeDuration() const;
  bool SetUpConverter(const AVFrame& decoded, bool& typeChanged);
  bool Seek(int64_t target);
  bool Rewind(int64_t target);
  bool Landed(const AVFrame& decoded);
  bool Deliver(const AVFrame& decoded, uint32_t& flags, std::optional<Sample>& sample);
  const uint8_t* const* FinitePlanes(const AVFrame& decoded);
  bool Read(uint32_t& flags, int64_t& timestamp, std::optional<Sample>& sample);
};

bool SourceReader::Impl::OpenFile() {
  tagPatches = TagGuardPatches(path);
  const int opened = ff::OpenGuardedInput(path, tagPatches, io, format);
  if (opened < 0) return Fail(ff::ErrorText("cannot open " + path.string(), opened));
  const int info = avformat_find_stream_info(format.get(), nullptr);
  if (info < 0) return Fail(ff::ErrorText("cannot read stream info", info));

  const int index = FirstAudioStream(*format);
  if (index < 0) return Fail("no audio stream in " + path.string());
  stream = format->streams[index];
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
  }

  const AVCodecParameters& par = *stream->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par.codec_id);
  if (codec == nullptr) return Fail("no decoder for " + std::string(avcodec_get_name(par.codec_id)));
  decoder.reset(avcodec_alloc_context3(codec));
  packet.reset(av_packet_alloc());
  frame.reset(av_frame_alloc());
  if (!decoder || !packet || !frame) return Fail("out of memory");
  const int copied = avcodec_parameters_to_context(decoder.get(), &par);
  if (copied < 0) return Fail(ff::ErrorText("cannot set up decoder", copied));
  decoder->pkt_timebase = stream->time_base;
  const int decoderOpened = avcodec_open2(decoder.get(), codec, nullptr);
  if (decoderOpened < 0) return Fail(ff::ErrorText("cannot open decoder", decoderOpened));

  if (par.sample_rate <= 0 || par.ch_layout.nb_channels <= 0) {
    return Fail("the audio stream has no rate or channel count");
  }
  outBits = DeliveredBits(par);
  current = PcmType(static_cast<uint32_t>(par.sample_rate),
                    static_cast<uint32_t>(par.ch_layout.nb_channels), outBits);
  // An mp4 track's length is where its edit list ends the audio: the last
  // frame's padding lies behind it. Elsewhere the decoded audio is the
  // length, whatever the header says.
  if (ContainerDurationIsExact() && IsMp4Family(*format)) {
    frameLimit = av_rescale_q_rnd(stream->duration, stream->time_base, AVRational{1, par.sample_rate},
                                  AV_ROUND_UP);
  }
  return true;
}

bool SourceReader::Impl::ContainerDurationIsExact() const {
  return stream->duration != AV_NOPTS_VALUE && stream->duration > 0 &&
         format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
}

// The stream's length from its packets, less what their skip side data
// removes: exactly what the decoder will deliver, without decoding.
std::optional<int64_t> SourceReader::Impl::CountDuration() const {
  const std::optional<int64_t> frames = CountFrames();
  if (!frames) return std::nullopt;
  return av_rescale(*frames, kTicksPerSecond, stream->codecpar->sample_rate);
}

std::optional<int64_t> SourceReader::Impl::CountFrames() const {
  ff::GuardedIo scanIo;
  ff::InputFormat scan;
  if (ff::OpenGuardedInput(path, tagPatches, scanIo, scan) < 0) return std::nullopt;
  if (avformat_find_stream_info(scan.get(), nullptr) < 0) return std::nullopt;
  const int index = FirstAudioStream(*scan);
  if (index < 0) return std::nullopt;
  const AVStream& st = *scan->streams[index];
  const int rate = st.codecpar->sample_rate;
  if (rate <= 0) return std::nullopt;
  ff::Packet pkt(av_packet_alloc());
  if (!pkt) return std::nullopt;

  int64_t samples = 0;
  int ret = 0;
  while ((ret = av_read_frame(scan.get(), pkt.get())) >= 0) {
    if (pkt->stream_index == index) {
      if (pkt->duration <= 0) {
        av_packet_unref(pkt.get());
        return std::nullopt;  // a demuxer that does not know packet lengths
      }
      // Lengths from the file can add up past any real stream: a count that
      // does not fit is no count.
      const int64_t length = av_rescale_q(pkt->duration, st.time_base, AVRational{1, rate});
      if (length == INT64_MIN || __builtin_add_overflow(samples, length, &samples) ||
          __builtin_sub_overflow(samples, SkippedSamples(*pkt), &samples)) {
        av_packet_unref(pkt.get());
        return std::nullopt;
      }
    }
    av_packet_unref(pkt.get());
  }
  if (ret != AVERROR_EOF || samples <= 0) return std::nullopt;
  return samples;
}

std::optional<int64_t> SourceReader::Impl::ComputeDuration() const {
  // An MP3's container length counts whole frames, encoder delay and padding
  // included; counting packets applies the LAME header's delay and padding.
  const bool mp3 = stream->codecpar->codec_id == AV_CODEC_ID_MP3;
  // An Ogg Opus length runs to the last granule, which counts the pre-skip
  // that the decoder drops.
  if (stream->codecpar->codec_id == AV_CODEC_ID_OPUS && ContainerDurationIsExact()) {
    const AVCodecParameters& par = *stream->codecpar;
    const int64_t preSkip =
        par.sample_rate > 0 ? av_rescale_q(par.initial_padding, AVRational{1, par.sample_rate}, stream->time_base) : 0;
    if (stream->duration > preSkip) return av_rescale_q(stream->duration - preSkip, stream->time_base, kTicks);
  }
  // An ASF file states one play time for all its streams: with a video
  // stream beside the audio, only the audio packets tell the audio's length.
  const bool sharedLength = std::string_view(format->iformat->name) == "asf" && format->nb_streams > 1;
  if (!mp3 && !sharedLength && ContainerDurationIsExact()) {
    return av_rescale_q(stream->duration, stream->time_base, kTicks);
  }
  if (auto counted = CountDuration()) return counted;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    return av_rescale_q(stream->duration, stream->time_base, kTicks);
  }
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    return av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE}, kTicks);
  }
  return std::nullopt;
}

bool SourceReader::Impl::SetUpConverter(const AVFrame& decoded, bool& typeChanged) {
  typeChanged = false;
  const int channels = decoded.ch_layout.nb_channels;
  if (decoded.sample_rate <= 0 || channels <= 0) return Fail("decoded frame without format");
  const bool sameLayout = converter && convLayout.channels() == channels &&
                          (decoded.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
                           av_channel_layout_compare(convLayout.get(), &decoded.ch_layout) == 0);
  if (converter && sameLayout && convRate == decoded.sample_rate &&
      convFormat == decoded.format) {
    return true;
  }

  const uint32_t rate = static_cast<uint32_t>(decoded.sample_rate);
  const uint32_t count = static_cast<uint32_t>(channels);
  if (rate != current.Value(Attribute::SamplesPerSecond) ||
      count != current.Value(Attribute::NumChannels)) {
    typeChanged = true;
    rateStartTicks += av_rescale(deliveredFrames, kTicksPerSecond,
                                 current.Value(Attribute::SamplesPerSecond));
    deliveredFrames = 0;
    frameLimit = -1;  // the container's length no longer applies
    current = PcmType(rate, count, outBits);
  }

  if (!convLayout.SetFrom(decoded.ch_layout)) return Fail("cannot copy channel layout");
  const AVSampleFormat outFormat = outBits == kWideBits ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
  SwrContext* raw = nullptr;
  const int allocated = swr_alloc_set_opts2(
      &raw, convLayout.get(), outFormat, decoded.sample_rate, convLayout.get(),
      static_cast<AVSampleFormat>(decoded.format), decoded.sample_rate, 0, nullptr);
  converter.reset(raw);
  if (allocated < 0) return Fail(ff::ErrorText("cannot set up sample conversion", allocated));
  const int initialised = swr_init(converter.get());
  if (initialised < 0) return Fail(ff::ErrorText("cannot set up sample conversion", initialised));
  convRate = decoded.sample_rate;
  convFormat = decoded.format;
  return true;
}

namespace {

// NaN becomes silence and an infinity the full scale of its sign; the
// converter would turn either into a full-scale click. Returns how many it
// changed.
template <typename T>
uint64_t MakeFinite(T* values, size_t count) {
  uint64_t changed = 0;
  for (size_t i = 0; i < count; ++i) {
    if (std::isfinite(values[i])) continue;
    values[i] = std::isnan(values[i]) ? T{0} : std::copysign(T{1}, values[i]);
    ++changed;
  }
  return changed;
}

template <typename T>
bool AllFinite(const T* values, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

}  // namespace

// The frame's planes, or repaired copies of them when a float value in them
// is not finite.
const uint8_t* const* SourceReader::Impl::FinitePlanes(const AVFrame& decoded) {
  const auto format = static_cast<AVSampleFormat>(decoded.format);
  if (!IsFloatFormat(format)) return decoded.extended_data;
  const bool isDouble = av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_DBL;
  const int channels = decoded.ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int planes = planar ? channels : 1;
  const size_t count = static_cast<size_t>(decoded.nb_samples) * static_cast<size_t>(planar ? 1 : channels);
  nonFinite.values += count * static_cast<size_t>(planes);
  bool finite = true;
  for (int p = 0; p < planes && finite; ++p) {
    finite = isDouble ? AllFinite(reinterpret_cast<const double*>(decoded.extended_data[p]), count)
                      : AllFinite(reinterpret_cast<const float*>(decoded.extended_data[p]), count);
  }
  if (finite) return decoded.extended_data;
  const size_t bytes = count * static_cast<size_t>(av_get_bytes_per_sample(format));
  repaired.resize(static_cast<size_t>(planes));
  repairedPlanes.resize(static_cast<size_t>(planes));
  for (int p = 0; p < planes; ++p) {
    std::vector<uint8_t>& plane = repaired[static_cast<size_t>(p)];
    plane.assign(decoded.extended_data[p], decoded.extended_data[p] + bytes);
    nonFinite.changed += isDouble ? MakeFinite(reinterpret_cast<double*>(plane.data()), count)
                                  : MakeFinite(reinterpret_cast<float*>(plane.data()), count);
    repairedPlanes[static_cast<size_t>(p)] = plane.data();
  }
  return repairedPlanes.data();
}

// Converts a decoded frame into `sample`; leaves it empty when the whole frame
// lies past the stream's length.
bool SourceReader::Impl::Deliver(const AVFrame& decoded, uint32_t& flags,
                                 std::optional<Sample>& sample) {
  if (seekTarget >= 0 && !Landed(decoded)) return Rewind(seekTarget);
  bool typeChanged = false;
  if (!SetUpConverter(decoded, typeChanged)) return false;
  if (typeChanged) flags |= kCurrentMediaTypeChanged;

  const int64_t skipped = std::min<int64_t>(skipFrames, decoded.nb_samples);
  skipFrames -= skipped;
  int64_t frames = decoded.nb_samples - skipped;
  if (frameLimit >= 0) frames = std::min(frames, frameLimit - deliveredFrames);
  if (frames <= 0) return true;

  const int channels = decoded.ch_layout.nb_channels;
  const AVSampleFormat outFormat = outBits == kWideBits ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
  converted.Reserve(outFormat, channels, decoded.nb_samples);
  const int got = swr_convert(converter.get(), converted.pointers(), decoded.nb_samples,
                              const_cast<const uint8_t**>(FinitePlanes(decoded)), decoded.nb_samples);
  if (got < 0) return Fail(ff::ErrorText("sample conversion failed", got));
  frames = std::min<int64_t>(frames, got - skipped);
  if (frames <= 0) return true;

  const size_t values = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  const size_t skippedValues = static_cast<size_t>(skipped) * static_cast<size_t>(channels);
  Sample out;
  if (outBits == kWideBits) {
    // s32 holds the 24 meaningful bits at the top: keep bytes 1..3.
    out.data.resize(values * kPackedWideBytes);
    const uint8_t* in = converted.plane(0) + skippedValues * sizeof(int32_t);
    uint8_t* dst = out.data.data();
    for (size_t i = 0; i < values; ++i, in += 4, dst += kPackedWideBytes) {
      dst[0] = in[1];
      dst[1] = in[2];
      dst[2] = in[3];
    }
  } else {
    const uint8_t* in = converted.plane(0) + skippedValues * sizeof(int16_t);
    out.data.assign(in, in + values * sizeof(int16_t));
  }
  const int64_t rate = decoded.sample_rate;
  out.time = rateStartTicks + av_rescale(deliveredFrames, kTicksPerSecond, rate);
  deliveredFrames += frames;
  out.duration = rateStartTicks + av_rescale(deliveredFrames, kTicksPerSecond, rate) - out.time;
  sample = std::move(out);
  return true;
}

// Lossless streams stamp every packet with its first sample, so a seek
// there is exact once the frames before the target are dropped; other
// streams are decoded from their start and dropped up to it.
bool SourceReader::Impl::Seek(int64_t target) {
  if (target <= 0) return true;
  const int rate = stream->codecpar->sample_rate;
  if (!IsLossless(stream->codecpar->codec_id)) return Rewind(target);
  const int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  const int64_t timestamp = origin + av_rescale_q(target, AVRational{1, rate}, stream->time_base);
  if (av_seek_frame(format.get(), stream->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0) return Rewind(target);
  avcodec_flush_buffers(decoder.get());
  flushing = false;
  seekTarget = target;
  skipFrames = 0;
  deliveredFrames = target;
  return true;
}

// Back to the stream's start, to drop everything before `target`.
bool SourceReader::Impl::Rewind(int64_t target) {
  const int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  const int sought = av_seek_frame(format.get(), stream->index, origin, AVSEEK_FLAG_BACKWARD);
  if (sought < 0) return Fail(ff::ErrorText("cannot seek to the start", sought));
  avcodec_flush_buffers(decoder.get());
  flushing = false;
  seekTarget = -1;
  skipFrames = target;
  deliveredFrames = target;
  return true;
}

// The first frame after a seek: where it starts decides what to drop. False
// when it cannot tell, or lies past the target.
bool SourceReader::Impl::Landed(const AVFrame& decoded) {
  const int64_t target = std::exchange(seekTarget, -1);
  const int64_t stamp = decoded.best_effort_timestamp;
  if (stamp == AV_NOPTS_VALUE) return false;
  const int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  const int64_t position =
      av_rescale_q(stamp - origin, stream->time_base, AVRational{1, stream->codecpar->sample_rate});
  if (position > target || position < 0) return false;
  skipFrames = target - position;
  seekTarget = -1;
  return true;
}

bool SourceReader::Impl::Read(uint32_t& flags, int64_t& timestamp,
                              std::optional<Sample>& sample) {
  flags = 0;
  timestamp = 0;
  sample.reset();
  if (!selected) return Fail("no stream selected");
  for (;;) {
    const int received = avcodec_receive_frame(decoder.get(), frame.get());
    if (received == 0) {
      const bool ok = Deliver(*frame, flags, sample);
      av_frame_unref(frame.get());
      if (!ok) return false;
      if (sample) {
        timestamp = sample->time;
        return true;
      }
      continue;
    }
    if (received == AVERROR_EOF) {
      flags |= kEndOfStream;
      timestamp = rateStartTicks + av_rescale(deliveredFrames, kTicksPerSecond,
                                              current.Value(Attribute::SamplesPerSecond, 1));
      return true;
    }
    // A damaged frame is dropped: the rest of the file still plays.
    if (received != AVERROR(EAGAIN) && received != AVERROR_INVALIDDATA) {
      return Fail(ff::ErrorText("decoding failed", received));
    }
    if (received == AVERROR_INVALIDDATA) continue;

    if (flushing) return Fail("decoder wants input after the end of the stream");
    const int read = av_read_frame(format.get(), packet.get());
    if (read == AVERROR_EOF) {
      flushing = true;
      const int sent = avcodec_send_packet(decoder.get(), nullptr);
      if (sent < 0 && sent != AVERROR_EOF) return Fail(ff::ErrorText("decoder flush failed", sent));
      continue;
    }
    if (read < 0) return Fail(ff::ErrorText("reading failed", read));
    if (packet->stream_index != stream->index) {
      av_packet_unref(packet.get());
      continue;
    }
    const int sent = avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR_INVALIDDATA) {
      return Fail(ff::ErrorText("decoding failed", sent));
    }
  }
}

SourceReader::SourceReader() : impl_(std::make_unique<Impl>()) {}
SourceReader::~SourceReader() = default;

std::unique_ptr<SourceReader> SourceReader::Open(const std::filesystem::path& path,
                                                 std::string* error) {
  return Guarded(error, std::unique_ptr<SourceReader>{}, [&] {
    std::unique_ptr<SourceReader> reader(new SourceReader());
    reader->impl_->path = path;
    if (!reader->impl_->OpenFile()) {
      if (error != nullptr) *error = reader->impl_->error;
      reader.reset();
    }
    return reader;
  });
}

void SourceReader::DeselectAllStreams() { impl_->selected = false; }

bool SourceReader::SelectFirstAudioStream() {
  impl_->selected = true;
  return true;
}

bool SourceReader::GetNativeMediaType(MediaType& type) const {
  return Guarded(&impl_->error, false, [&] {
    const AVCodecParameters& par = *impl_->stream->codecpar;
    const Subtype subtype = SubtypeOf(par.codec_id);
    type = MediaType{};
    type.majorType = MajorType::Audio;
    type.subtype = subtype;
    type.SetUInt32(Attribute::SamplesPerSecond, static_cast<uint32_t>(par.sample_rate));
    type.SetUInt32(Attribute::NumChannels, static_cast<uint32_t>(par.ch_layout.nb_channels));

    // Widths exist for PCM and lossless codecs; lossy codecs (MP3, AAC...)
    // have none, whatever their decoder's output format.
    if (IsLossless(par.codec_id)) {
      uint32_t container = 0;
      if (subtype == Subtype::Pcm || subtype == Subtype::Float) {
        container = static_cast<uint32_t>(std::max(av_get_bits_per_sample(par.codec_id), 0));
      }
      if (container == 0) container = SourceBits(par);
      const uint32_t valid =
          par.bits_per_raw_sample > 0 ? static_cast<uint32_t>(par.bits_per_raw_sample) : container;
      if (container > 0) {
        type.SetUInt32(Attribute::BitsPerSample, container);
        type.SetUInt32(Attribute::ValidBitsPerSample, std::min(valid, container));
      }
      if (par.block_align > 0 && (subtype == Subtype::Pcm || subtype == Subtype::Float)) {
        type.SetUInt32(Attribute::BlockAlignment, static_cast<uint32_t>(par.block_align));
      }
    }
    int64_t bitRate = par.bit_rate;
    if (bitRate <= 0 && impl_->format->nb_streams == 1) bitRate = impl_->format->bit_rate;
    if (bitRate > 0) {
      type.SetUInt32(Attribute::AvgBytesPerSecond, static_cast<uint32_t>(bitRate / kBitsPerByte));
    }
    return true;
  });
}

bool SourceReader::SetCurrentMediaType(const MediaType& partial) {
  if (partial.majorType != MajorType::Audio || partial.subtype != Subtype::Pcm) {
    impl_->error = "only PCM output is offered";
    return false;
  }
  // The layer decides rate, channels and width; a partial type may repeat
  // them but not ask for others (the reader does not resample).
  for (Attribute key : {Attribute::SamplesPerSecond, Attribute::NumChannels,
                        Attribute::BitsPerSample, Attribute::ValidBitsPerSample}) {
    uint32_t value = 0;
    if (partial.GetUInt32(key, value) && value != impl_->current.Value(key)) {
      impl_->error = "the reader cannot deliver the requested PCM format";
      return false;
    }
  }
  return true;
}

bool SourceReader::GetCurrentMediaType(MediaType& type) const {
  return Guarded(&impl_->error, false, [&] {
    type = impl_->current;
    return true;
  });
}

std::optional<int64_t> SourceReader::Duration() const {
  return Guarded(&impl_->error, std::optional<int64_t>{}, [&] {
    if (!impl_->durationKnown) {
      impl_->duration = impl_->ComputeDuration();
      impl_->durationKnown = true;
    }
    return impl_->duration;
  });
}

std::optional<int64_t> SourceReader::AudioDataBytes() const {
  return Guarded(&impl_->error, std::optional<int64_t>{}, [&]() -> std::optional<int64_t> {
    ff::GuardedIo scanIo;
    ff::InputFormat scan;
    if (ff::OpenGuardedInput(impl_->path, impl_->tagPatches, scanIo, scan) < 0) return std::nullopt;
    if (avformat_find_stream_info(scan.get(), nullptr) < 0) return std::nullopt;
    const int index = FirstAudioStream(*scan);
    ff::Packet pkt(av_packet_alloc());
    if (index < 0 || !pkt) return std::nullopt;
    const std::optional<int64_t> size = TotalFileSize();
    // Only the first few packets: a file whose audio starts later than that
    // is no ordinary file, and its whole length counts.
    constexpr int kPacketsLookedAt = 64;
    for (int i = 0; i < kPacketsLookedAt && av_read_frame(scan.get(), pkt.get()) >= 0; ++i) {
      const bool audio = pkt->stream_index == index;
      const int64_t pos = pkt->pos;
      av_packet_unref(pkt.get());
      if (!audio) continue;
      if (!size || pos < 0 || pos > *size) return std::nullopt;
      return *size - pos;
    }
    return std::nullopt;
  });
}

std::optional<int64_t> SourceReader::StreamBitRate() const {
  const int64_t rate = impl_->stream->codecpar->bit_rate;
  if (rate <= 0) return std::nullopt;
  return rate;
}

std::string SourceReader::ContainerName() const {
  return impl_->format->iformat != nullptr ? impl_->format->iformat->name : "";
}

std::string SourceReader::CodecName() const { return avcodec_get_name(impl_->stream->codecpar->codec_id); }

std::optional<int64_t> SourceReader::FrameCount() const {
  return Guarded(&impl_->error, std::optional<int64_t>{}, [&]() -> std::optional<int64_t> {
    const AVStream& st = *impl_->stream;
    const bool mp3 = st.codecpar->codec_id == AV_CODEC_ID_MP3;
    const bool sharedLength =
        std::string_view(impl_->format->iformat->name) == "asf" && impl_->format->nb_streams > 1;
    if (!mp3 && !sharedLength && impl_->ContainerDurationIsExact()) {
      return av_rescale_q_rnd(st.duration, st.time_base, AVRational{1, st.codecpar->sample_rate},
                              AV_ROUND_UP);
    }
    return impl_->CountFrames();
  });
}

std::optional<bool> SourceReader::IsVariableBitRate() const {
  return Guarded(&impl_->error, std::optional<bool>{}, [&]() -> std::optional<bool> {
    if (impl_->stream->codecpar->codec_id != AV_CODEC_ID_MP3) return std::nullopt;
    const auto header = detail::FindMp3VbrHeader(impl_->path);
    if (!header) return std::nullopt;
    return *header == detail::Mp3VbrHeader::Xing || *header == detail::Mp3VbrHeader::Vbri;
  });
}

std::optional<int64_t> SourceReader::TotalFileSize() const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(impl_->path, ec);
  if (ec) return std::nullopt;
  return static_cast<int64_t>(size);
}

bool SourceReader::SeekToFrame(int64_t frame) {
  return Guarded(&impl_->error, false, [&] { return impl_->Seek(frame); });
}

bool SourceReader::ReadSample(uint32_t& flags, int64_t& timestamp,
                              std::optional<Sample>& sample) {
  return Guarded(&impl_->error, false, [&] { return impl_->Read(flags, timestamp, sample); });
}

NonFiniteCount SourceReader::NonFiniteSamples() const { return impl_->nonFinite; }

const std::string& SourceReader::LastError() const { return impl_->error; }

}  // namespace media

// SinkWriter: converts PCM with libswresample, cuts it into the encoder's
// frames through an audio FIFO, encodes and muxes into m4a, flac, mp3 or
// Ogg Opus.

#include "codecs/ffmpeg_handles.h"
#include "codecs/media_catalogue.h"
#include "codecs/media_guard.h"
#include "codecs/media_layer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <limits>

extern "C" {
#include <libavutil/opt.h>
}

namespace media {

namespace {

constexpr uint32_t kBitsPerByte = 8;
constexpr uint32_t kWideBits = 24;
constexpr int kPackedWideBytes = 3;
// Largest input channel count taken (the catalogue goes up to 7.1).
constexpr uint32_t kMaxInputChannels = 8;
// Frame size for an encoder that takes frames of any length.
constexpr int kVariableFrameSize = 4096;
// Bit rate when a lossy output type names none.
constexpr int64_t kDefaultBitRate = 128000;
// Silence, in input frames, that pushes a resampler's held-back samples out
// at the end (on top of twice what it says it holds).
constexpr int64_t kFlushPaddingFrames = 1024;

struct Container {
  const char* extension;
  const char* muxer;
  std::array<Subtype, 2> subtypes;  // unused places hold Subtype::None

  bool Holds(Subtype subtype) const {
    return subtype != Subtype::None &&
           std::find(subtypes.begin(), subtypes.end(), subtype) != subtypes.end();
  }
};

// "ipod" is the mp4 flavour whose brand and atoms suit .m4a audio.
const Container kContainers[] = {
    {"m4a", "ipod", {Subtype::Aac, Subtype::Alac}},
    {"flac", "flac", {Subtype::Flac, Subtype::None}},
    {"mp3", "mp3", {Subtype::Mp3, Subtype::None}},
    // The Ogg muxer takes libopus's pre-skip into the header and ends the last
    // page at the input's exact length, so players give back every sample.
    {"opus", "ogg", {Subtype::Opus, Subtype::None}},
    {"wv", "wv", {Subtype::WavPack, Subtype::None}},
    {"aiff", "aiff", {Subtype::AiffPcm, Subtype::None}},
};

const Container* ContainerFor(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Container& container : kContainers) {
    if (extension == container.extension) return &container;
  }
  return nullptr;
}

bool HasFormat(const AVCodec& codec, AVSampleFormat format) {
  if (codec.sample_fmts == nullptr) return false;
  for (const AVSampleFormat* f = codec.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == format) return true;
  }
  return false;
}

// The encoder's input format: 16 or 24-bit integers for lossless output (24
// bits travel in s32 with bits_per_raw_sample 24); float for libopus, which
// codes in float and would otherwise cut a 24-bit source to 16 bits first; the
// first format otherwise.
AVSampleFormat EncoderFormat(const AVCodec& codec, Subtype subtype, bool lossless, uint32_t bits) {
  if (subtype == Subtype::Opus && HasFormat(codec, AV_SAMPLE_FMT_FLT)) return AV_SAMPLE_FMT_FLT;
  if (!lossless) return codec.sample_fmts != nullptr ? codec.sample_fmts[0] : AV_SAMPLE_FMT_NONE;
  constexpr uint32_t kNarrowBits = 16;
  const AVSampleFormat packed = bits > kNarrowBits ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
  if (HasFormat(codec, packed)) return packed;
  const AVSampleFormat planar = av_get_planar_sample_fmt(packed);
  return HasFormat(codec, planar) ? planar : AV_SAMPLE_FMT_NONE;
}

// Speaker layouts by channel count (index 1..8) for encoders that list none:
// the ones FLAC stores natively, so the muxer keeps them.
constexpr uint64_t kPlainLayouts[] = {0,
                                      AV_CH_LAYOUT_MONO,
                                      AV_CH_LAYOUT_STEREO,
                                      AV_CH_LAYOUT_SURROUND,
                                      AV_CH_LAYOUT_QUAD,
                                      AV_CH_LAYOUT_5POINT0,
                                      AV_CH_LAYOUT_5POINT1,
                                      AV_CH_LAYOUT_6POINT1,
                                      AV_CH_LAYOUT_7POINT1};

// The encoder's own layout of `channels` channels where it lists layouts
// (ALAC takes 3.0, not FFmpeg's default 2.1), else one of kPlainLayouts.
bool SetLayout(const AVCodec& codec, int channels, AVChannelLayout& layout) {
  av_channel_layout_uninit(&layout);
  if (codec.ch_layouts == nullptr) {
    if (channels <= 0 || channels >= static_cast<int>(std::size(kPlainLayouts))) return false;
    return av_channel_layout_from_mask(&layout, kPlainLayouts[channels]) >= 0;
  }
  for (const AVChannelLayout* l = codec.ch_layouts; l->nb_channels != 0; ++l) {
    if (l->nb_channels == channels) return av_channel_layout_copy(&layout, l) >= 0;
  }
  return false;
}

// The SoX resampler at 28 bits of precision, its "very high quality".
bool UseSoxResampler(SwrContext* converter) {
  constexpr int kSoxPrecisionBits = 28;
  return av_opt_set(converter, "resampler", "soxr", 0) >= 0 &&
         av_opt_set_int(converter, "precision", kSoxPrecisionBits, 0) >= 0;
}

}  // namespace

struct SinkWriter::Impl {
  std::filesystem::path path;
  const Container* container = nullptr;
  std::string error;
  EncoderOptions options;

  ff::OutputFormat muxer;
  AVStream* stream = nullptr;
  ff::CodecContext encoder;
  int frameSize = 0;
  bool padLastFrame = false;  // the encoder takes only whole frames

  bool hasInput = false;
  uint32_t inChannels = 0;
  uint32_t inBits = 0;
  uint32_t inRate = 0;
  bool inFloat = false;
  AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
  // Frames in and out of the converter since it was set up: the output is cut
  // to the input's length at the output rate.
  int64_t segmentIn = 0;
  int64_t segmentOut = 0;
  // The whole file's: input frames taken, audio packets written.
  int64_t framesTaken = 0;
  int64_t packetsWritten = 0;
  std::vector<uint8_t> silence;
  ff::ChannelLayout inLayout;
  ff::Resampler converter;

  ff::AudioFifo fifo;
  ff::Frame frame;
  ff::Packet packet;
  ff::SampleBuffer converted;
  std::vector<int32_t> unpacked;  // 24-bit input widened for the converter
  int64_t nextPts = 0;

  bool begun = false;
  bool finished = false;
  bool broken = false;  // an earlier failure left the file unusable

  bool Fail(std::string text) {
    error = std::move(text);
    return false;
  }
  bool Broken(std::string text) {
    broken = true;
    return Fail(std::move(text));
  }

  bool AddStream(const MediaType& outputType);
  bool OpenEncoder(const AVCodec& codec, Subtype subtype);
  bool SetInput(const MediaType& inputType);
  bool Begin();
  bool Write(const Sample& sample);
  bool Finish();

  bool Convert(const uint8_t* const* input, int frames);
  bool PushSilence(int64_t frames);
  bool DropQueuedTail(int64_t frames);
  bool DrainConverter();
  bool SendFrames(bool flush);
  bool SendFrame(int frames);
  bool WritePackets();
};

bool SinkWriter::Impl::AddStream(const MediaType& outputType) {
  if (stream != nullptr) return Fail("the writer holds one stream only");
  if (begun) return Fail("streams must be added before writing begins");
  if (outputType.majorType != MajorType::Audio || !outputType.subtype ||
      !container->Holds(*outputType.subtype)) {
    return Fail(std::string("the .") + container->extension + " container cannot hold this format");
  }
  const uint32_t wantedBits = outputType.Value(Attribute::BitsPerSample, 16);
  const AVCodec* codec = outputType.subtype == Subtype::AiffPcm && wantedBits > 16
                             ? avcodec_find_encoder(AV_CODEC_ID_PCM_S24BE)
                             : detail::FindEncoder(*outputType.subtype);
  if (codec == nullptr) return Fail("the installed FFmpeg has no encoder for this format");
  if (!detail::CatalogueAccepts(outputType)) return Fail("the encoder does not take this type");

  const Subtype subtype = *outputType.subtype;
  const bool lossless = IsLosslessSubtype(subtype);
  const uint32_t rate = outputType.Value(Attribute::SamplesPerSecond);
  const uint32_t channels = outputType.Value(Attribute::NumChannels);
  const uint32_t bits = outputType.Value(Attribute::BitsPerSample, 16);

  encoder.reset(avcodec_alloc_context3(codec));
  if (!encoder) return Fail("out of memory");
  encoder->sample_rate = static_cast<int>(rate);
  encoder->time_base = AVRational{1, static_cast<int>(rate)};
  if (!SetLayout(*codec, static_cast<int>(channels), encoder->ch_layout)) {
    return Fail("the encoder has no layout for this channel count");
  }
  encoder->sample_fmt = EncoderFormat(*codec, subtype, lossless, bits);
  if (encoder->sample_fmt == AV_SAMPLE_FMT_NONE) return Fail("the encoder has no usable sample format");
  if (lossless) {
    encoder->bits_per_raw_sample = static_cast<int>(bits);
  } else {
    const uint32_t bytesPerSecond = outputType.Value(Attribute::AvgBytesPerSecond);
    encoder->bit_rate = bytesPerSecond > 0 ? int64_t{bytesPerSecond} * kBitsPerByte : kDefaultBitRate;
  }

  AVFormatContext* raw = nullptr;
  const int allocated =
      avformat_alloc_output_context2(&raw, nullptr, container->muxer, path.c_str());
  muxer.reset(raw);
  if (allocated < 0 || !muxer) return Fail(ff::ErrorText("cannot set up the muxer", allocated));
  if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }

  if (!OpenEncoder(*codec, subtype)) return false;
  frameSize = encoder->frame_size > 0 ? encoder->frame_size : kVariableFrameSize;
  padLastFrame = encoder->frame_size > 0 &&
                 (codec->capabilities &
                  (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) == 0;

  AVStream* created = avformat_new_stream(muxer.get(), nullptr);
  if (created == nullptr) return Fail("cannot add the stream");
  const int copied = avcodec_parameters_from_context(created->codecpar, encoder.get());
  if (copied < 0) return Fail(ff::ErrorText("cannot describe the stream", copied));
  created->time_base = encoder->time_base;
  stream = created;
  return true;
}

// Opens the encoder with the options that apply to its subtype.
bool SinkWriter::Impl::OpenEncoder(const AVCodec& codec, Subtype subtype) {
  AVDictionary* settings = nullptr;
  if (subtype == Subtype::Mp3 && options.mp3VbrStep) {
    // libmp3lame reads a fixed quality as LAME's VBR step.
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * std::clamp(*options.mp3VbrStep, 0, 9);
    encoder->bit_rate = 0;
  }
  if (subtype == Subtype::Flac && options.flacLevel) encoder->compression_level = std::clamp(*options.flacLevel, 0, 8);
  if (subtype == Subtype::Opus) {
    if (!options.opusVbr.empty()) av_dict_set(&settings, "vbr", options.opusVbr.c_str(), 0);
    if (!options.opusApplication.empty()) av_dict_set(&settings, "application", options.opusApplication.c_str(), 0);
  }
  const int opened = avcodec_open2(encoder.get(), &codec, &settings);
  const bool unused = av_dict_count(settings) > 0;
  av_dict_free(&settings);
  if (opened < 0) return Fail(ff::ErrorText("the encoder refused the type", opened));
  if (unused) return Fail("the encoder does not know an option it was given");
  return true;
}

bool SinkWriter::Impl::SetInput(const MediaType& inputType) {
  if (stream == nullptr) return Fail("no stream added");
  if (inputType.majorType != MajorType::Audio ||
      (inputType.subtype != Subtype::Pcm && inputType.subtype != Subtype::Float)) {
    return Fail("the input must be PCM");
  }
  const uint32_t rate = inputType.Value(Attribute::SamplesPerSecond);
  const uint32_t channels = inputType.Value(Attribute::NumChannels);
  const uint32_t bits = inputType.Value(Attribute::BitsPerSample);
  const bool isFloat = inputType.subtype == Subtype::Float;
  const bool widthOk = isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  if (rate == 0 || channels == 0 || channels > kMaxInputChannels || !widthOk) {
    return Fail("unsupported PCM input type");
  }
  // A new input type mid-stream: what the old converter still holds goes out
  // first.
  if (begun && !DrainConverter()) return false;

  inFormat = AV_SAMPLE_FMT_S32;
  if (isFloat) inFormat = AV_SAMPLE_FMT_FLT;
  else if (bits == 8) inFormat = AV_SAMPLE_FMT_U8;
  else if (bits == 16) inFormat = AV_SAMPLE_FMT_S16;

  // PCM carries no speaker positions: with as many channels as the output,
  // channel n goes to channel n unchanged; otherwise the converter mixes from
  // the usual layout of that count.
  if (static_cast<int>(channels) == encoder->ch_layout.nb_channels) {
    if (!inLayout.SetFrom(encoder->ch_layout)) return Fail("cannot copy channel layout");
  } else {
    inLayout.SetDefault(static_cast<int>(channels));
  }
  SwrContext* raw = nullptr;
  const int allocated = swr_alloc_set_opts2(&raw, &encoder->ch_layout, encoder->sample_fmt,
                                            encoder->sample_rate, inLayout.get(), inFormat,
                                            static_cast<int>(rate), 0, nullptr);
  converter.reset(raw);
  if (allocated < 0) return Fail(ff::ErrorText("cannot set up conversion", allocated));
  if (options.soxResampler && !UseSoxResampler(converter.get())) return Fail("the SoX resampler is not available");
  const int initialised = swr_init(converter.get());
  if (initialised < 0) return Fail(ff::ErrorText("cannot set up conversion", initialised));
  inChannels = channels;
  inBits = bits;
  inRate = rate;
  inFloat = isFloat;
  segmentIn = 0;
  segmentOut = 0;
  hasInput = true;
  return true;
}

bool SinkWriter::Impl::Begin() {
  if (begun) return Fail("writing has already begun");
  if (stream == nullptr || !hasInput) return Fail("add a stream and set its input type first");

  fifo.reset(av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels,
                                 2 * frameSize));
  frame.reset(av_frame_alloc());
  packet.reset(av_packet_alloc());
  if (!fifo || !frame || !packet) return Fail("out of memory");
  frame->format = encoder->sample_fmt;
  frame->sample_rate = encoder->sample_rate;
  frame->nb_samples = frameSize;
  const int layout = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
  if (layout < 0) return Fail(ff::ErrorText("cannot set up frames", layout));
  const int buffered = av_frame_get_buffer(frame.get(), 0);
  if (buffered < 0) return Fail(ff::ErrorText("cannot set up frames", buffered));

  const int opened = avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (opened < 0) return Fail(ff::ErrorText("cannot create " + path.string(), opened));
  begun = true;
  // The mp4 edit list that cuts the encoder's priming and padding counts in
  // the movie's timescale, 1000 by default: in milliseconds it would end up
  // to a millisecond short of the audio. At the sample rate it ends exactly.
  AVDictionary* options = nullptr;
  if (av_opt_find(muxer->priv_data, "movie_timescale", nullptr, 0, 0) != nullptr) {
    av_dict_set_int(&options, "movie_timescale", encoder->sample_rate, 0);
  }
  const int header = avformat_write_header(muxer.get(), &options);
  av_dict_free(&options);
  if (header < 0) return Broken(ff::ErrorText("cannot write the file header", header));
  return true;
}

bool SinkWriter::Impl::Write(const Sample& sample) {
  if (!begun || finished) return Fail("the writer is not writing");
  if (broken) return Fail("an earlier failure stopped the writer: " + error);
  const size_t bytesPerValue = inBits / kBitsPerByte;
  const size_t blockAlign = bytesPerValue * inChannels;
  if (sample.data.size() % blockAlign != 0) return Fail("the block is not whole frames");
  const size_t frames = sample.data.size() / blockAlign;
  if (frames == 0) return true;
  if (frames > static_cast<size_t>(std::numeric_limits<int>::max())) return Fail("block too large");

  const uint8_t* input = sample.data.data();
  if (inBits == kWideBits) {
    // The converter has no packed 24-bit format: widen to s32, value at the top.
    const size_t values = frames * inChannels;
    unpacked.resize(values);
    const uint8_t* p = sample.data.data();
    for (size_t i = 0; i < values; ++i, p += kPackedWideBytes) {
      unpacked[i] = static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 |
                                         uint32_t{p[2]} << 24);
    }
    input = reinterpret_cast<const uint8_t*>(unpacked.data());
  }
  const uint8_t* planes[] = {input};
  segmentIn += static_cast<int64_t>(frames);
  framesTaken += static_cast<int64_t>(frames);
  if (!Convert(planes, static_cast<int>(frames))) return false;
  return SendFrames(false);
}

bool SinkWriter::Impl::Convert(const uint8_t* const* input, int frames) {
  const int capacity = swr_get_out_samples(converter.get(), frames);
  if (capacity < 0) return Broken(ff::ErrorText("sample conversion failed", capacity));
  if (capacity == 0) return true;
  converted.Reserve(encoder->sample_fmt, encoder->ch_layout.nb_channels, capacity);
  const int got = swr_convert(converter.get(), converted.pointers(), capacity,
                              const_cast<const uint8_t**>(input), frames);
  if (got < 0) return Broken(ff::ErrorText("sample conversion failed", got));
  if (got == 0) return true;
  segmentOut += got;
  const int queued =
      av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(converted.pointers()), got);
  if (queued < got) return Broken(ff::ErrorText("cannot queue samples", queued < 0 ? queued : AVERROR(ENOMEM)));
  return true;
}

// Feeds `frames` frames of silence in the input's format to the converter.
bool SinkWriter::Impl::PushSilence(int64_t frames) {
  const int valueBytes = av_get_bytes_per_sample(inFormat);
  // Unsigned 8-bit samples are silent at their middle value.
  const uint8_t zero = inFormat == AV_SAMPLE_FMT_U8 ? 0x80 : 0;
  silence.assign(static_cast<size_t>(frames) * static_cast<size_t>(valueBytes) * inChannels, zero);
  const uint8_t* planes[] = {silence.data()};
  return Convert(planes, static_cast<int>(frames));
}

// Drops the last `frames` frames queued for the encoder (those not yet sent).
bool SinkWriter::Impl::DropQueuedTail(int64_t frames) {
  const int queued = av_audio_fifo_size(fifo.get());
  const int keep = static_cast<int>(std::max<int64_t>(0, queued - frames));
  if (keep == queued) return true;
  converted.Reserve(encoder->sample_fmt, encoder->ch_layout.nb_channels, std::max(keep, 1));
  void** planes = reinterpret_cast<void**>(converted.pointers());
  if (av_audio_fifo_read(fifo.get(), planes, keep) != keep) return Broken("cannot take samples from the queue");
  av_audio_fifo_reset(fifo.get());
  if (av_audio_fifo_write(fifo.get(), planes, keep) != keep) return Broken("cannot queue samples");
  return true;
}

// Takes what a converter still holds. A resampler holds back its filter's
// length of input and flushes nothing at all from a source shorter than that
// (ten samples): silence after the input pushes every real sample out, and
// whatever comes of the silence is cut off again, so the output has the
// input's length at the output rate.
bool SinkWriter::Impl::DrainConverter() {
  if (!converter) return true;
  const int64_t wanted = av_rescale_rnd(segmentIn, encoder->sample_rate, inRate, AV_ROUND_NEAR_INF);
  const int64_t held = std::max<int64_t>(0, swr_get_delay(converter.get(), inRate));
  if (!PushSilence(kFlushPaddingFrames + 2 * held) || !Convert(nullptr, 0)) return false;
  const int64_t surplus = segmentOut - wanted;
  segmentIn = 0;
  segmentOut = 0;
  return surplus <= 0 || DropQueuedTail(surplus);
}

bool SinkWriter::Impl::SendFrames(bool flush) {
  while (av_audio_fifo_size(fifo.get()) >= frameSize) {
    if (!SendFrame(frameSize)) return false;
  }
  if (flush && av_audio_fifo_size(fifo.get()) > 0) {
    return SendFrame(av_audio_fifo_size(fifo.get()));
  }
  return true;
}

bool SinkWriter::Impl::SendFrame(int frames) {
  frame->nb_samples = frameSize;
  // The encoder may still hold the previous buffer; this copies only then.
  const int writable = av_frame_make_writable(frame.get());
  if (writable < 0) return Broken(ff::ErrorText("cannot reuse the frame", writable));
  const int read =
      av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->extended_data), frames);
  if (read != frames) return Broken("cannot take samples from the queue");
  int sent = frames;
  if (frames < frameSize && padLastFrame) {
    // Only for encoders that take whole frames alone (none of those the
    // catalogue offers): silence fills the frame, which then ends up to one
    // frame longer than the input.
    av_samples_set_silence(frame->extended_data, frames, frameSize - frames,
                           encoder->ch_layout.nb_channels, encoder->sample_fmt);
    sent = frameSize;
  }
  frame->nb_samples = sent;
  frame->pts = nextPts;
  nextPts += frames;
  const int accepted = avcodec_send_frame(encoder.get(), frame.get());
  if (accepted < 0) return Broken(ff::ErrorText("encoding failed", accepted));
  return WritePackets();
}

bool SinkWriter::Impl::WritePackets() {
  for (;;) {
    const int received = avcodec_receive_packet(encoder.get(), packet.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return Broken(ff::ErrorText("encoding failed", received));
    packet->stream_index = stream->index;
    av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
    const int written = av_interleaved_write_frame(muxer.get(), packet.get());
    if (written < 0) return Broken(ff::ErrorText("writing failed", written));
    ++packetsWritten;
  }
}

bool SinkWriter::Impl::Finish() {
  if (!begun || finished) return Fail("the writer is not writing");
  if (broken) return Fail("an earlier failure stopped the writer: " + error);
  if (!DrainConverter() || !SendFrames(true)) return false;
  const int flushed = avcodec_send_frame(encoder.get(), nullptr);
  if (flushed < 0) return Broken(ff::ErrorText("encoder flush failed", flushed));
  if (!WritePackets()) return false;
  // Audio that went in and never came out would make a file without a
  // single audio frame, which no player opens.
  if (framesTaken > 0 && packetsWritten == 0) return Broken("the encoder gave no audio");
  const int trailer = av_write_trailer(muxer.get());
  if (trailer < 0) return Broken(ff::ErrorText("cannot finish the file", trailer));
  const int closed = avio_closep(&muxer->pb);
  if (closed < 0) return Broken(ff::ErrorText("cannot close the file", closed));
  finished = true;
  return true;
}

SinkWriter::SinkWriter() : impl_(std::make_unique<Impl>()) {}
SinkWriter::~SinkWriter() = default;

std::unique_ptr<SinkWriter> SinkWriter::Create(const std::filesystem::path& path,
                                               std::string* error) {
  return Guarded(error, std::unique_ptr<SinkWriter>{}, [&] {
    std::unique_ptr<SinkWriter> writer;
    const Container* container = ContainerFor(path);
    if (container == nullptr || av_guess_format(container->muxer, nullptr, nullptr) == nullptr) {
      if (error != nullptr) *error = "no container is written for " + path.filename().string();
      return writer;
    }
    writer.reset(new SinkWriter());
    writer->impl_->path = path;
    writer->impl_->container = container;
    return writer;
  });
}

void SinkWriter::SetEncoderOptions(const EncoderOptions& options) { impl_->options = options; }

bool SinkWriter::AddStream(const MediaType& outputType, uint32_t& streamIndex) {
  return Guarded(&impl_->error, false, [&] {
    const bool hadStream = impl_->stream != nullptr;
    if (!impl_->AddStream(outputType)) {
      if (!hadStream) {
        // Leave nothing half set up: a later AddStream starts afresh.
        impl_->stream = nullptr;
        impl_->encoder.reset();
        impl_->muxer.reset();
      }
      return false;
    }
    streamIndex = static_cast<uint32_t>(impl_->stream->index);
    return true;
  });
}

bool SinkWriter::SetInputMediaType(uint32_t streamIndex, const MediaType& inputType) {
  return Guarded(&impl_->error, false, [&] {
    if (impl_->stream == nullptr || streamIndex != static_cast<uint32_t>(impl_->stream->index)) {
      return impl_->Fail("no such stream");
    }
    return impl_->SetInput(inputType);
  });
}

bool SinkWriter::BeginWriting() {
  return Guarded(&impl_->error, false, [&] { return impl_->Begin(); });
}

bool SinkWriter::WriteSample(uint32_t streamIndex, const Sample& sample) {
  return Guarded(&impl_->error, false, [&] {
    if (impl_->stream == nullptr || streamIndex != static_cast<uint32_t>(impl_->stream->index)) {
      return impl_->Fail("no such stream");
    }
    return impl_->Write(sample);
  });
}

bool SinkWriter::Finalize() {
  return Guarded(&impl_->error, false, [&] { return impl_->Finish(); });
}

const std::string& SinkWriter::LastError() const { return impl_->error; }

}  // namespace media

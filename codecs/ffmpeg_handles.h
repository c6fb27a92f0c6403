#pragma once
// Owners for the FFmpeg handles the media layer holds, so every handle is freed
// on every path, and the text of an FFmpeg error code. Used only inside
// codecs/media_*.cpp: no FFmpeg type reaches media_layer.h.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media::ff {

struct InputFormatDeleter {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// An opened demuxer (avformat_open_input).
using InputFormat = std::unique_ptr<AVFormatContext, InputFormatDeleter>;

struct OutputFormatDeleter {
  void operator()(AVFormatContext* context) const {
    if (context->pb != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0) {
      avio_closep(&context->pb);
    }
    avformat_free_context(context);
  }
};
// A muxer (avformat_alloc_output_context2) and the file it has opened, if any.
using OutputFormat = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;

struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

struct ResamplerDeleter {
  void operator()(SwrContext* context) const { swr_free(&context); }
};
using Resampler = std::unique_ptr<SwrContext, ResamplerDeleter>;

struct AudioFifoDeleter {
  void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using AudioFifo = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

// An AVChannelLayout that is always uninitialised on destruction (some layouts
// own a custom channel map).
class ChannelLayout {
 public:
  ChannelLayout() = default;
  ~ChannelLayout() { av_channel_layout_uninit(&layout_); }
  ChannelLayout(const ChannelLayout&) = delete;
  ChannelLayout& operator=(const ChannelLayout&) = delete;

  // The default layout of `channels` channels (stereo for 2, 5.1 for 6...).
  void SetDefault(int channels) {
    av_channel_layout_uninit(&layout_);
    av_channel_layout_default(&layout_, channels);
  }
  // A copy of `other`; a layout of unspecified order becomes the default one of
  // the same count so that it can be used for conversion. False on failure.
  bool SetFrom(const AVChannelLayout& other) {
    av_channel_layout_uninit(&layout_);
    if (other.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&layout_, other.nb_channels);
      return true;
    }
    return av_channel_layout_copy(&layout_, &other) >= 0;
  }
  const AVChannelLayout* get() const { return &layout_; }
  // swr_alloc_set_opts2() takes non-const layouts though it only reads them.
  AVChannelLayout* get() { return &layout_; }
  int channels() const { return layout_.nb_channels; }

 private:
  AVChannelLayout layout_{};
};

// Planes of samples that grow on demand and are reused, so converting a block
// allocates only when a block is larger than any before it.
class SampleBuffer {
 public:
  // Makes room for `frames` frames of `channels` channels in `format`;
  // pointers() then addresses the planes (one for packed formats).
  void Reserve(AVSampleFormat format, int channels, int frames) {
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const size_t planes = planar ? static_cast<size_t>(channels) : 1;
    const size_t bytesPerPlane = static_cast<size_t>(frames) *
                                 static_cast<size_t>(av_get_bytes_per_sample(format)) *
                                 (planar ? 1 : static_cast<size_t>(channels));
    if (storage_.size() < planes) storage_.resize(planes);
    pointers_.resize(planes);
    for (size_t p = 0; p < planes; ++p) {
      if (storage_[p].size() < bytesPerPlane) storage_[p].resize(bytesPerPlane);
      pointers_[p] = storage_[p].data();
    }
  }
  uint8_t** pointers() { return pointers_.data(); }
  const uint8_t* plane(size_t index) const { return pointers_[index]; }

 private:
  std::vector<std::vector<uint8_t>> storage_;
  std::vector<uint8_t*> pointers_;
};

// "what failed: FFmpeg's text for the code".
inline std::string ErrorText(const std::string& what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return what + ": " + text;
}

}  // namespace media::ff

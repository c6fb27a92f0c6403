/*
 * Brings one cover picture within the size limit and file format that a tag form asks for, and
 * leaves it alone when it already complies. FitPicture drives the work: the leading bytes name the
 * codec, FFmpeg decodes one frame, and only a picture that is too large or of the wrong kind goes
 * on through scaling and encoding. Each step hands its result to the next in memory. The caller's
 * picture is replaced only after the last step succeeds, so a failure leaves it as it was, with
 * the reason in the error text.
 */
#include "tags/cover_fit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "codecs/ffmpeg_handles.h"

namespace {

namespace ff = media::ff;

struct ScalerDeleter {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;

// A picture's bytes may claim any size: past this many pixels it is not
// decoded (a cover needs far fewer; a hostile PNG would take gigabytes).
constexpr int64_t kMaxPicturePixels = 8192 * 8192;
// MJPEG's quantiser scale: 2 (best) .. 31.
constexpr int kBestQuantiser = 2;
constexpr int kWorstQuantiser = 31;
constexpr int kMaxQuality = 100;

// The length test comes first, so data shorter than the signature gives false and nothing is read
// past its end.
bool StartsWith(const std::vector<uint8_t>& data, std::string_view magic, size_t at = 0) {
  return data.size() >= at + magic.size() && std::memcmp(data.data() + at, magic.data(), magic.size()) == 0;
}

// The image format of a picture's bytes, by their signature: the MIME type
// a tag gives is often wrong.
AVCodecID ImageCodecOf(const std::vector<uint8_t>& data) {
  if (StartsWith(data, "\xFF\xD8\xFF")) return AV_CODEC_ID_MJPEG;
  if (StartsWith(data, "\x89PNG")) return AV_CODEC_ID_PNG;
  if (StartsWith(data, "GIF8")) return AV_CODEC_ID_GIF;
  if (StartsWith(data, "BM")) return AV_CODEC_ID_BMP;
  // RIFF also wraps other kinds of file, so the name after the four size bytes, at offset 8, has
  // to match too.
  if (StartsWith(data, "RIFF") && StartsWith(data, "WEBP", 8)) return AV_CODEC_ID_WEBP;
  return AV_CODEC_ID_NONE;
}

struct Decoded {
  ff::Frame frame;
  bool baselineJpeg = false;
};

// Opens a decoder for `id`, feeds it the whole picture as one packet and takes the first frame
// that comes out; an animated GIF therefore yields a single still.
bool Decode(const std::vector<uint8_t>& data, AVCodecID id, Decoded& decoded, std::string& error) {
  const AVCodec* codec = avcodec_find_decoder(id);
  ff::CodecContext context(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
  ff::Packet packet(av_packet_alloc());
  decoded.frame.reset(av_frame_alloc());
  if (context) context->max_pixels = kMaxPicturePixels;
  if (!context || !packet || !decoded.frame || avcodec_open2(context.get(), codec, nullptr) < 0 ||
      av_new_packet(packet.get(), static_cast<int>(data.size())) < 0) {
    error = "no decoder for the picture";
    return false;
  }
  // The packet has its own buffer because FFmpeg's decoders may read a little past the data;
  // av_new_packet adds that padding, which the vector lacks.
  std::memcpy(packet->data, data.data(), data.size());
  if (const int sent = avcodec_send_packet(context.get(), packet.get()); sent < 0) {
    error = ff::ErrorText("the picture cannot be decoded", sent);
    return false;
  }
  // A null packet marks the end of input, so a decoder that holds its frame back releases it.
  avcodec_send_packet(context.get(), nullptr);
  if (const int got = avcodec_receive_frame(context.get(), decoded.frame.get()); got < 0) {
    error = ff::ErrorText("the picture cannot be decoded", got);
    return false;
  }
  // The profile is known only once the decoder has read the JPEG's frame header, so it is taken
  // after the frame. A progressive JPEG gives false.
  decoded.baselineJpeg = id == AV_CODEC_ID_MJPEG && context->profile == FF_PROFILE_MJPEG_HUFFMAN_BASELINE_DCT;
  return true;
}

bool HasAlpha(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// `source` scaled to width × height in `format`.
ff::Frame Scale(const AVFrame& source, int width, int height, AVPixelFormat format) {
  ff::Frame scaled(av_frame_alloc());
  if (!scaled) return nullptr;
  scaled->format = format;
  scaled->width = width;
  scaled->height = height;
  // Runs even when the size stays the same, since it also converts the pixel format to the one the
  // encoder needs.
  Scaler scaler(sws_getContext(source.width, source.height, static_cast<AVPixelFormat>(source.format), width,
                               height, format, SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
  if (!scaler || av_frame_get_buffer(scaled.get(), 0) < 0 ||
      sws_scale(scaler.get(), source.data, source.linesize, 0, source.height, scaled->data, scaled->linesize) !=
          height)
    return nullptr;
  return scaled;
}

// One picture encoded: baseline JPEG at `quality` (1..100), or PNG.
bool Encode(const AVFrame& frame, AVCodecID id, uint16_t quality, std::vector<uint8_t>& bytes, std::string& error) {
  const AVCodec* codec = avcodec_find_encoder(id);
  ff::CodecContext context(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
  ff::Packet packet(av_packet_alloc());
  if (!context || !packet) {
    error = "no encoder for the picture";
    return false;
  }
  context->width = frame.width;
  context->height = frame.height;
  context->pix_fmt = static_cast<AVPixelFormat>(frame.format);
  context->time_base = {1, 1};
  // The clone shares the pixels but has its own fields, so the quality can be set although `frame`
  // is const.
  ff::Frame input(av_frame_clone(&frame));
  if (id == AV_CODEC_ID_MJPEG) {
    // Maps quality onto the quantiser in reverse: 100 gives 2, 1 gives 31, and 75 gives 2 + 25 *
    // 29 / 99 = 9 in integer division.
    const int step = kBestQuantiser + (kMaxQuality - std::clamp<int>(quality, 1, kMaxQuality)) *
                                          (kWorstQuantiser - kBestQuantiser) / (kMaxQuality - 1);
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * step;
    if (input) input->quality = context->global_quality;
  }
  if (!input || avcodec_open2(context.get(), codec, nullptr) < 0 || avcodec_send_frame(context.get(), input.get()) < 0 ||
      avcodec_send_frame(context.get(), nullptr) < 0 || avcodec_receive_packet(context.get(), packet.get()) < 0) {
    error = "the picture cannot be encoded";
    return false;
  }
  bytes.assign(packet->data, packet->data + packet->size);
  return true;
}

}  // namespace

bool FitPicture(TagPicture& picture, const TagForm& form, std::string& error) {
  if (form.coverSize == 0 && form.coverJpegQuality == 0) return true;
  const AVCodecID id = ImageCodecOf(picture.data);
  if (id == AV_CODEC_ID_NONE) {
    error = "the picture is of no known image format";
    return false;
  }
  Decoded decoded;
  if (!Decode(picture.data, id, decoded, error)) return false;
  const AVFrame& frame = *decoded.frame;
  const int longest = std::max(frame.width, frame.height);
  const bool fits = form.coverSize == 0 || longest <= form.coverSize;
  const bool jpeg = form.coverJpegQuality != 0;
  // A fitting baseline JPEG keeps its bytes whatever quality is asked for, which avoids a second
  // lossy pass.
  if (fits && (!jpeg || decoded.baselineJpeg)) return true;

  int width = frame.width;
  int height = frame.height;
  if (!fits) {
    // With a limit of 500, 3000 x 2000 becomes 500 x 333. The floor of 1 keeps a very thin
    // picture, such as 4000 x 1, from rounding to a height of 0.
    const double scale = static_cast<double>(form.coverSize) / longest;
    width = std::max(1, static_cast<int>(std::lround(frame.width * scale)));
    height = std::max(1, static_cast<int>(std::lround(frame.height * scale)));
  }
  // A PNG stays PNG (keeping any transparency) unless JPEG is asked for;
  // every other format becomes JPEG, which every player shows.
  const bool png = !jpeg && id == AV_CODEC_ID_PNG;
  const AVPixelFormat format = png ? (HasAlpha(static_cast<AVPixelFormat>(frame.format)) ? AV_PIX_FMT_RGBA
                                                                                         : AV_PIX_FMT_RGB24)
                                   : AV_PIX_FMT_YUVJ420P;
  const ff::Frame scaled = Scale(frame, width, height, format);
  if (!scaled) {
    error = "the picture cannot be scaled";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!Encode(*scaled, png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG, jpeg ? form.coverJpegQuality : kDefaultCoverJpegQuality,
              bytes, error))
    return false;
  picture.data = std::move(bytes);
  picture.mimeType = png ? "image/png" : "image/jpeg";
  return true;
}

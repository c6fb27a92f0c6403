#include "codecs/ogg_vorbis_decoder.h"

#include <sys/types.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "codecs/ffmpeg_handles.h"
#include "codecs/ogg_codec_support.h"
#include "codecs/ogg_handles.h"
#include "codecs/wav_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace ogg_support;
using namespace ogg_handles;

// The source is read in blocks of 4096 bytes; samples are written in runs of
// at most 4096 values.
constexpr long kReadSize = 4096;
constexpr int kSamplesPerWrite = 4096;
constexpr int kBytesPerSample = 2;
constexpr uint16_t kPcmBits = 16;

// Vorbis orders its channels L C R ...; WAV and FFmpeg order them L R C LFE
// ... Entry n (3..8 channels) gives, for each WAV position, the Vorbis channel
// and the speaker layout of the result.
constexpr int kMaxMappedChannels = 8;
struct ChannelOrder {
  int vorbisChannel[kMaxMappedChannels];
  uint64_t layout;
};
constexpr ChannelOrder kChannelOrders[kMaxMappedChannels + 1] = {
    {{0}, 0},
    {{0}, AV_CH_LAYOUT_MONO},
    {{0, 1}, AV_CH_LAYOUT_STEREO},
    {{0, 2, 1}, AV_CH_LAYOUT_SURROUND},
    {{0, 1, 2, 3}, AV_CH_LAYOUT_QUAD},
    {{0, 2, 1, 3, 4}, AV_CH_LAYOUT_5POINT0_BACK},
    {{0, 2, 1, 5, 3, 4}, AV_CH_LAYOUT_5POINT1_BACK},
    {{0, 2, 1, 6, 5, 3, 4}, AV_CH_LAYOUT_6POINT1},
    {{0, 2, 1, 7, 5, 6, 3, 4}, AV_CH_LAYOUT_7POINT1},
};

// The speaker layout of `channels` channels in WAV order.
void WavLayout(int channels, AVChannelLayout& layout) {
  av_channel_layout_uninit(&layout);
  if (channels <= kMaxMappedChannels) {
    av_channel_layout_from_mask(&layout, kChannelOrders[channels].layout);
  } else {
    layout.order = AV_CHANNEL_ORDER_UNSPEC;
    layout.nb_channels = channels;
  }
}

class OggToWav {
 public:
  OggToWav(OggCodecJob& job, const fs::path& sourcePath, const fs::path& wavPath,
           const CodecCallback& callback)
      : job_(job), sourcePath_(sourcePath), wavPath_(wavPath), callback_(callback) {
    wav_.ShapeFor(job.encoder);
    wav_.MeasureWith(job.loudness);
    wav_.PublishTo(job.growing);
  }

  bool Run();

 private:
  enum class Outcome { NextStream, StopFile, Failed };

  Outcome DecodeStream(ogg_page& first);
  bool ReadSecondaryHeaders(ogg_stream_state* stream, vorbis_info* info, vorbis_comment* comment);
  Outcome WritePcm(vorbis_dsp_state* dsp, int channels);
  bool StartResampling(int channels, uint32_t rate);
  Outcome Resample(const float* const* planes, int frames);
  Outcome WriteFrames(const float* const* planes, int frames);
  long ReadMore();  // bytes read, -1 when the read failed

  bool Fail(int code, const char* text) { return ogg_support::Fail(job_, callback_, code, text); }
  bool FailWithPath(int code, const char* text, const fs::path& path) {
    return ogg_support::Fail(job_, callback_, code, WithPath(text, path));
  }
  bool ReadFailed() { return FailWithPath(kOggReadFailed, kTextReadFailed, sourcePath_); }
  bool WriteFailed() { return FailWithPath(kOggWriteFailed, kTextWriteFailed, wavPath_); }

  OggCodecJob& job_;
  const fs::path& sourcePath_;
  const fs::path& wavPath_;
  const CodecCallback& callback_;

  File source_;
  WavWriter wav_;
  bool wavBegun_ = false;
  SyncState sync_;
  uint64_t size_ = 0;       // source length
  uint64_t read_ = 0;       // source bytes read so far
  uint64_t dataBytes_ = 0;  // sample bytes written, over all streams
  uint16_t wavChannels_ = 0;
  uint32_t wavRate_ = 0;
  bool result_ = true;
  // The first page of the next chained stream, met while the previous one had
  // no end-of-stream page (it points into the sync buffer: used before any read).
  std::optional<ogg_page> pending_;
  std::vector<int16_t> pcm_ = std::vector<int16_t>(kSamplesPerWrite);
  // A later stream of another format is converted to the first one's.
  media::ff::Resampler resampler_;
  media::ff::SampleBuffer resampled_;
};

bool OggToWav::Run() {
  source_.reset(OpenFile(sourcePath_, "rb"));
  if (!source_) return FailWithPath(kOggOpenReadFailed, kTextOpenReadFailed, sourcePath_);
  if (SameFile(sourcePath_, wavPath_))
    return FailWithPath(kOggOpenWriteFailed, kTextOpenWriteFailed, wavPath_);
  const std::optional<uint64_t> size = FileLength(source_.get());
  if (!size) return ReadFailed();
  size_ = *size;
  sync_ = MakeSyncState();

  // A cancellation is seen inside a stream, so even an early one leaves a valid WAV.
  for (int streams = 0;; ++streams) {
    ogg_page page;
    if (pending_) {
      page = *pending_;
      pending_.reset();
    } else {
      const long got = ReadMore();
      if (got < 0) return ReadFailed();
      int found;
      while ((found = ogg_sync_pageout(sync_.get(), &page)) < 0) {
        // A gap is reported once; the next call looks on behind it.
      }
      if (found == 0) {
        // A file whose first block holds no page is no Ogg.
        if (streams == 0) return Fail(kOggNotOgg, kTextNotOgg);
        // After a whole stream, bytes without a page (a tag, garbage) end the
        // file: the audio is complete and must not be reported as a failure.
        for (long more = got; found == 0 && more == kReadSize;) {
          more = ReadMore();
          if (more < 0) return ReadFailed();
          while ((found = ogg_sync_pageout(sync_.get(), &page)) < 0) {
          }
        }
        if (found == 0) break;
      }
    }
    const Outcome outcome = DecodeStream(page);
    if (outcome == Outcome::Failed) return false;
    if (outcome == Outcome::StopFile) break;
  }

  if (!wavBegun_) {
    // Not one stream could be decoded: still a valid, empty file of the
    // usual format, as before.
    wavChannels_ = 2;
    wavRate_ = 44100;
    if (!wav_.Begin(wavPath_, PcmFormatBlock(wavChannels_, wavRate_, kPcmBits))) {
      return FailWithPath(kOggOpenWriteFailed, kTextOpenWriteFailed, wavPath_);
    }
  }
  if (!wav_.Finish()) return WriteFailed();
  return result_;
}

long OggToWav::ReadMore() {
  char* buffer = ogg_sync_buffer(sync_.get(), kReadSize);
  if (buffer == nullptr) return -1;
  const size_t got = std::fread(buffer, 1, kReadSize, source_.get());
  if (got < static_cast<size_t>(kReadSize) && std::ferror(source_.get())) return -1;
  ogg_sync_wrote(sync_.get(), static_cast<long>(got));
  read_ += got;
  SendProgress(callback_, read_, size_);
  return static_cast<long>(got);
}

bool OggToWav::ReadSecondaryHeaders(ogg_stream_state* stream, vorbis_info* info,
                                    vorbis_comment* comment) {
  int headers = 0;  // the comment and setup headers follow the identification
  while (headers < 2) {
    ogg_page page;
    int found;
    while (headers < 2 && (found = ogg_sync_pageout(sync_.get(), &page)) != 0) {
      if (found < 0) continue;
      ogg_stream_pagein(stream, &page);  // a page of another stream is refused here
      while (headers < 2) {
        ogg_packet packet;
        const int got = ogg_stream_packetout(stream, &packet);
        if (got == 0) break;
        if (got < 0) return Fail(kOggSecondaryPacketFailed, kTextSecondaryHeader);
        if (vorbis_synthesis_headerin(info, comment, &packet) < 0)
          return Fail(kOggSecondaryHeaderRefused, kTextSecondaryHeader);
        ++headers;
      }
    }
    if (headers < 2) {
      const long got = ReadMore();
      if (got < 0) return ReadFailed();
      if (got == 0) return Fail(kOggHeadersIncomplete, kTextHeadersIncomplete);
    }
  }
  return true;
}

OggToWav::Outcome OggToWav::DecodeStream(ogg_page& first) {
  StreamState stream = MakeStreamState(ogg_page_serialno(&first));
  Info info = MakeInfo();
  Comment comment = MakeComment();
  if (ogg_stream_pagein(stream.get(), &first) < 0) {
    Fail(kOggFirstPageFailed, kTextFirstPageFailed);
    return Outcome::Failed;
  }
  ogg_packet packet;
  if (ogg_stream_packetout(stream.get(), &packet) != 1) {
    Fail(kOggFirstPacketFailed, kTextFirstPacketFailed);
    return Outcome::Failed;
  }
  if (vorbis_synthesis_headerin(info.get(), comment.get(), &packet) < 0) {
    Fail(kOggNotVorbis, kTextNotVorbis);
    return Outcome::Failed;
  }
  if (!ReadSecondaryHeaders(stream.get(), info.get(), comment.get())) return Outcome::Failed;

  const int channels = info->channels;
  const auto rate = static_cast<uint32_t>(info->rate);
  DspState dsp = MakeSynthesis(info.get());
  resampler_.reset();
  if (!dsp) {
    // This stream's pages are passed over below; the next stream still decodes.
    ogg_support::Fail(job_, callback_, kOggPlaybackInitFailed, kTextPlaybackInitFailed);
    result_ = false;
  } else if (!wavBegun_) {
    wavChannels_ = static_cast<uint16_t>(channels);
    wavRate_ = rate;
    if (!wav_.Begin(wavPath_, PcmFormatBlock(wavChannels_, wavRate_, kPcmBits))) {
      FailWithPath(kOggOpenWriteFailed, kTextOpenWriteFailed, wavPath_);
      return Outcome::Failed;
    }
    wavBegun_ = true;
  } else if (channels != wavChannels_ || rate != wavRate_) {
    // One WAV header describes all of the data: this stream is converted to
    // the first one's rate and channels.
    // Each such stream gets its line; earlier notes stay.
    const std::string before = job_.message;
    Note(job_, WithPath(kTextFormatChange, sourcePath_) + " " + std::to_string(rate) + " Hz, " +
                   std::to_string(channels) + " channels to " + std::to_string(wavRate_) + " Hz, " +
                   std::to_string(wavChannels_) + " channels.");
    if (!before.empty()) job_.message = before + "\n" + job_.message;
    if (!StartResampling(channels, rate)) {
      Fail(kOggPlaybackInitFailed, kTextPlaybackInitFailed);
      return Outcome::Failed;
    }
  }
  Block block = dsp ? MakeBlock(dsp.get()) : nullptr;

  bool cancelled = false;
  for (bool endOfStream = false; !endOfStream;) {
    if (CancelRequested(job_)) {
      cancelled = true;
      break;
    }
    ogg_page page;
    const int found = ogg_sync_pageout(sync_.get(), &page);
    if (found == 0) {
      const long got = ReadMore();
      if (got < 0) {
        ReadFailed();
        return Outcome::Failed;
      }
      if (got == 0) break;  // a stream cut short ends with the file
      continue;
    }
    if (found < 0) {
      Note(job_, kTextCorruptData);
      continue;
    }
    if (ogg_page_serialno(&page) != stream->serialno) {
      if (ogg_page_bos(&page) != 0) {  // the next chained stream: this one was cut short
        pending_ = page;
        break;
      }
      continue;  // a stray page of some other stream
    }
    endOfStream = ogg_page_eos(&page) != 0;
    if (!dsp) continue;
    ogg_stream_pagein(stream.get(), &page);
    while (!CancelRequested(job_)) {
      const int got = ogg_stream_packetout(stream.get(), &packet);
      if (got == 0) break;
      if (got < 0) continue;  // a packet lost in a gap
      if (vorbis_synthesis(block.get(), &packet) == 0)
        vorbis_synthesis_blockin(dsp.get(), block.get());
      const Outcome written = WritePcm(dsp.get(), channels);
      if (written != Outcome::NextStream) return written;
    }
  }
  // What the resampler still holds belongs to this stream.
  if (resampler_ && !cancelled) {
    const Outcome drained = Resample(nullptr, 0);
    if (drained != Outcome::NextStream) return drained;
  }
  return cancelled ? Outcome::StopFile : Outcome::NextStream;
}

OggToWav::Outcome OggToWav::WritePcm(vorbis_dsp_state* dsp, int channels) {
  float** pcm = nullptr;
  int available;
  const float* planes[256];  // Vorbis has at most 255 channels
  while ((available = vorbis_synthesis_pcmout(dsp, &pcm)) > 0) {
    // WAV order: the planes are taken in the order the file will hold them.
    for (int c = 0; c < channels; ++c) {
      planes[c] = channels <= kMaxMappedChannels ? pcm[kChannelOrders[channels].vorbisChannel[c]] : pcm[c];
    }
    const Outcome written = resampler_ ? Resample(planes, available) : WriteFrames(planes, available);
    if (written != Outcome::NextStream) return written;
    vorbis_synthesis_read(dsp, available);
  }
  return Outcome::NextStream;
}

bool OggToWav::StartResampling(int channels, uint32_t rate) {
  media::ff::ChannelLayout in;
  media::ff::ChannelLayout out;
  WavLayout(channels, *in.get());
  WavLayout(wavChannels_, *out.get());
  SwrContext* raw = nullptr;
  const int made = swr_alloc_set_opts2(&raw, out.get(), AV_SAMPLE_FMT_FLTP, static_cast<int>(wavRate_),
                                       in.get(), AV_SAMPLE_FMT_FLTP, static_cast<int>(rate), 0, nullptr);
  resampler_.reset(raw);
  return made >= 0 && swr_init(resampler_.get()) >= 0;
}

// Converts `frames` frames (none to drain) and writes what comes out.
OggToWav::Outcome OggToWav::Resample(const float* const* planes, int frames) {
  const int room = swr_get_out_samples(resampler_.get(), frames);
  if (room < 0) {
    Fail(kOggPlaybackInitFailed, kTextPlaybackInitFailed);
    return Outcome::Failed;
  }
  if (room == 0) return Outcome::NextStream;
  resampled_.Reserve(AV_SAMPLE_FMT_FLTP, wavChannels_, room);
  const int got = swr_convert(resampler_.get(), resampled_.pointers(), room,
                              reinterpret_cast<const uint8_t**>(const_cast<const float**>(planes)), frames);
  if (got < 0) {
    Fail(kOggPlaybackInitFailed, kTextPlaybackInitFailed);
    return Outcome::Failed;
  }
  const float* out[256];
  for (int c = 0; c < wavChannels_; ++c) out[c] = reinterpret_cast<const float*>(resampled_.pointers()[c]);
  return WriteFrames(out, got);
}

OggToWav::Outcome OggToWav::WriteFrames(const float* const* planes, int frames) {
  const int channels = wavChannels_;
  const int framesPerWrite = std::max(1, kSamplesPerWrite / channels);
  if (pcm_.size() < static_cast<size_t>(framesPerWrite * channels)) pcm_.resize(static_cast<size_t>(framesPerWrite * channels));
  for (int done = 0; done < frames;) {
    const int run = std::min(frames - done, framesPerWrite);
    // Channel by channel: each source row is read in order.
    for (int c = 0; c < channels; ++c) {
      const float* source = planes[c] + done;
      int16_t* out = pcm_.data() + c;
      for (int j = 0; j < run; ++j) out[j * channels] = VorbisSampleToPcm16(source[j]);
    }
    if constexpr (std::endian::native == std::endian::big) {
      for (int16_t& value : pcm_) {  // WAV samples are little-endian
        const auto u = static_cast<uint16_t>(value);
        value = static_cast<int16_t>(static_cast<uint16_t>(u << 8 | u >> 8));
      }
    }
    const size_t bytes = static_cast<size_t>(run) * static_cast<size_t>(channels) * kBytesPerSample;
    if (!wav_.Write(pcm_.data(), bytes)) {
      WriteFailed();
      return Outcome::Failed;
    }
    dataBytes_ += bytes;
    done += run;
  }
  return Outcome::NextStream;
}

}  // namespace

bool DecodeOggToWav(OggCodecJob& job, const fs::path& sourcePath, const fs::path& wavPath,
                    const CodecCallback& callback) {
  return OggToWav(job, sourcePath, wavPath, callback).Run();
}

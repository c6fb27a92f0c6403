#include "codecs/ogg_vorbis_encoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "codecs/ffmpeg_handles.h"
#include "codecs/growing_file.h"
#include "codecs/ogg_codec_support.h"
#include "codecs/ogg_handles.h"
#include "codecs/wav_header.h"

namespace {

namespace fs = std::filesystem;
using namespace ogg_support;
using namespace ogg_handles;

// The file is read in pieces of about 64 KiB (few system calls and few waits
// on a first stage still writing it), but the encoder is fed slices of 1024
// frames: libvorbis moves all the audio it holds after every block it cuts,
// so a large feed costs a large copy per block.
constexpr size_t kBytesPerRead = 64 * 1024;
constexpr size_t kFramesPerFeed = 1024;

// Whole slices per read, at least one, however wide a frame is.
size_t FramesPerRead(size_t blockAlign) {
  return std::max<size_t>(1, kBytesPerRead / (blockAlign * kFramesPerFeed)) * kFramesPerFeed;
}
// Stream serial numbers lie in 0..32767.
constexpr int kMaxSerial = 32767;

bool WritePage(std::FILE* out, const ogg_page& page) {
  return std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out) ==
             static_cast<size_t>(page.header_len) &&
         std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out) ==
             static_cast<size_t>(page.body_len);
}

int32_t Load24(const uint8_t* p) {
  const uint32_t u = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
  return static_cast<int32_t>(u << 8) >> 8;
}

// One little-endian sample as a float of full scale ±1.
float Int16Sample(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)) * (1.0f / 32768); }
float Int24Sample(const uint8_t* p) { return Load24(p) * (1.0f / 8388608); }

// Samples of `count` values at `bytes`, as floats of full scale ±1.
void ToFloat(WavSampleType type, const uint8_t* bytes, size_t count, float* out) {
  switch (type) {
    case WavSampleType::UInt8:
      for (size_t i = 0; i < count; ++i) out[i] = (static_cast<int>(bytes[i]) - 128) * (1.0f / 128);
      break;
    case WavSampleType::Int16:
      for (size_t i = 0; i < count; ++i) out[i] = Int16Sample(bytes + 2 * i);
      break;
    case WavSampleType::Int24:
      for (size_t i = 0; i < count; ++i) out[i] = Int24Sample(bytes + 3 * i);
      break;
    case WavSampleType::Int32:
      for (size_t i = 0; i < count; ++i) {
        int32_t v;
        std::memcpy(&v, bytes + 4 * i, 4);
        out[i] = static_cast<float>(v * (1.0 / 2147483648.0));
      }
      break;
    case WavSampleType::Float32:
      std::memcpy(out, bytes, count * sizeof(float));
      break;
    case WavSampleType::Float64:
      for (size_t i = 0; i < count; ++i) {
        double v;
        std::memcpy(&v, bytes + 8 * i, 8);
        out[i] = static_cast<float>(v);
      }
      break;
    case WavSampleType::Unsupported:
      std::fill(out, out + count, 0.0f);
      break;
  }
}

// Integer samples straight into the encoder's channel buffers, the same
// values ToFloat gives: one pass instead of a conversion and a copy.
template <int Channels, size_t Bytes, float (*Sample)(const uint8_t*)>
void IntegerToChannels(const uint8_t* bytes, size_t frames, float** out) {
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < Channels; ++c) out[c][f] = Sample(bytes + Bytes * (f * Channels + c));
}

// Spreads interleaved input frames over the encoder's channel buffers:
// mono to both channels of a stereo stream, stereo averaged into a mono one.
void Deinterleave(const float* in, size_t frames, int inChannels, int outChannels, float** out) {
  if (inChannels == outChannels) {
    for (size_t f = 0; f < frames; ++f)
      for (int c = 0; c < inChannels; ++c) out[c][f] = in[f * inChannels + c];
  } else if (inChannels == 1) {
    for (size_t f = 0; f < frames; ++f) out[0][f] = out[1][f] = in[f];
  } else {
    for (size_t f = 0; f < frames; ++f) out[0][f] = 0.5f * (in[2 * f] + in[2 * f + 1]);
  }
}

// More channels than the stream holds are mixed down as the AAC and MP3
// targets mix them: from the usual speaker layout of that channel count.
media::ff::Resampler MakeDownmix(int inChannels, int outChannels, long rate) {
  media::ff::ChannelLayout in;
  media::ff::ChannelLayout out;
  in.SetDefault(inChannels);
  out.SetDefault(outChannels);
  SwrContext* raw = nullptr;
  const int made = swr_alloc_set_opts2(&raw, out.get(), AV_SAMPLE_FMT_FLTP, static_cast<int>(rate), in.get(),
                                       AV_SAMPLE_FMT_FLT, static_cast<int>(rate), 0, nullptr);
  media::ff::Resampler mixer(raw);
  if (made < 0 || swr_init(mixer.get()) < 0) mixer.reset();
  return mixer;
}

// One slice of at most kFramesPerFeed frames into the encoder. `scratch`
// holds kFramesPerFeed frames of the input's floats. False when the mixer
// refuses the audio.
bool FeedEncoder(vorbis_dsp_state* dsp, SwrContext* downmix, const WavLayout& wav, int outputChannels,
                 const uint8_t* bytes, size_t frames, std::vector<float>& scratch) {
  float** buffer = vorbis_analysis_buffer(dsp, static_cast<int>(frames));
  // What the first stages write, 16- or 24-bit, takes the short way.
  const bool direct = downmix == nullptr && wav.channels == outputChannels;
  const bool stereo = outputChannels == 2;
  if (direct && wav.sampleType == WavSampleType::Int16) {
    (stereo ? IntegerToChannels<2, 2, Int16Sample> : IntegerToChannels<1, 2, Int16Sample>)(bytes, frames, buffer);
  } else if (direct && wav.sampleType == WavSampleType::Int24) {
    (stereo ? IntegerToChannels<2, 3, Int24Sample> : IntegerToChannels<1, 3, Int24Sample>)(bytes, frames, buffer);
  } else {
    ToFloat(wav.sampleType, bytes, frames * wav.channels, scratch.data());
    if (downmix != nullptr) {
      // Same rate: the mixer gives as many frames as it takes.
      const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(scratch.data())};
      if (swr_convert(downmix, reinterpret_cast<uint8_t**>(buffer), static_cast<int>(frames), in,
                      static_cast<int>(frames)) != static_cast<int>(frames))
        return false;
    } else {
      Deinterleave(scratch.data(), frames, wav.channels, outputChannels, buffer);
    }
  }
  vorbis_analysis_wrote(dsp, static_cast<int>(frames));
  return true;
}

int NewSerial() {
  std::minstd_rand rng(static_cast<unsigned>(
      std::chrono::system_clock::now().time_since_epoch().count() ^ std::random_device{}()));
  return std::uniform_int_distribution<int>(0, kMaxSerial)(rng);
}

}  // namespace

namespace {

// Where the encoder's samples come from: the WAV file, whole or still being
// written. `read` returns the bytes it put into the buffer (whole frames,
// 0 at the end) or -1 after a failure it has reported.
struct SampleSource {
  WavLayout layout;
  std::function<int64_t(uint8_t* buffer, size_t capacity)> read;
  uint64_t total = 0;  // header and samples, for the percentages
};

bool EncodeSamples(OggCodecJob& job, const SampleSource& source, const fs::path& outputPath,
                   int outputChannels, float quality, const std::string& title,
                   const CodecCallback& callback) {
  const WavLayout& wav = source.layout;
  uint64_t done = wav.dataOffset;
  SendProgress(callback, done, source.total);

  Info info = MakeInfo();
  quality = std::min(quality, kOggMaxQuality);
  if ((outputChannels != 1 && outputChannels != 2) ||
      vorbis_encode_init_vbr(info.get(), outputChannels, static_cast<long>(wav.sampleRate),
                             quality) < 0)
    return Fail(job, callback, kOggEncoderSetupFailed, kTextEncoderSetupFailed);
  media::ff::Resampler downmix;
  if (wav.channels > 2) {
    downmix = MakeDownmix(wav.channels, outputChannels, static_cast<long>(wav.sampleRate));
    if (!downmix) return Fail(job, callback, kOggChannelMixUnsupported, kTextChannelMixUnsupported);
  }
  Comment comment = MakeComment();
  // An empty title would only hide a missing one; the tags come later.
  if (!title.empty()) vorbis_comment_add_tag(comment.get(), "TITLE", title.c_str());
  DspState dsp = MakeAnalysis(info.get());
  if (!dsp) return Fail(job, callback, kOggEncoderSetupFailed, kTextEncoderSetupFailed);
  Block block = MakeBlock(dsp.get());
  StreamState stream = MakeStreamState(NewSerial());
  File output(OpenFile(outputPath, "wb"));
  if (!output)
    return Fail(job, callback, kOggOpenWriteFailed, WithPath(kTextOpenWriteFailed, outputPath));

  const auto writeFailed = [&] {
    return Fail(job, callback, kOggWriteFailed, WithPath(kTextWriteFailed, outputPath));
  };

  ogg_packet identification, comments, setup;
  vorbis_analysis_headerout(dsp.get(), comment.get(), &identification, &comments, &setup);
  ogg_stream_packetin(stream.get(), &identification);
  ogg_stream_packetin(stream.get(), &comments);
  ogg_stream_packetin(stream.get(), &setup);
  ogg_page page;
  // The headers get pages of their own, so audio starts on a fresh page.
  while (ogg_stream_flush(stream.get(), &page) != 0)
    if (!WritePage(output.get(), page)) return writeFailed();

  bool endOfStream = false;
  // Moves finished blocks through the bit-rate manager into pages on disk.
  const auto drain = [&]() -> bool {
    while (vorbis_analysis_blockout(dsp.get(), block.get()) == 1) {
      vorbis_analysis(block.get(), nullptr);
      vorbis_bitrate_addblock(block.get());
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(dsp.get(), &packet) == 1) {
        ogg_stream_packetin(stream.get(), &packet);
        while (!endOfStream && ogg_stream_pageout(stream.get(), &page) != 0) {
          if (!WritePage(output.get(), page)) return false;
          endOfStream = ogg_page_eos(&page) != 0;
        }
      }
    }
    return true;
  };

  const size_t bytesPerRead = FramesPerRead(wav.blockAlign) * wav.blockAlign;
  std::vector<uint8_t> raw(bytesPerRead);
  std::vector<float> scratch(kFramesPerFeed * wav.channels);
  // Progress and the cancel check go by slice, as they would with small reads.
  bool cancelled = CancelRequested(job);
  while (!cancelled) {
    const int64_t got = source.read(raw.data(), bytesPerRead);
    if (got < 0) return false;
    const size_t frames = static_cast<size_t>(got) / wav.blockAlign;
    if (frames == 0) {
      SendProgress(callback, std::min(done, source.total), source.total);
      vorbis_analysis_wrote(dsp.get(), 0);  // end of input: the last page carries end-of-stream
      if (!drain()) return writeFailed();
      break;
    }
    for (size_t at = 0; at < frames && !cancelled; at += kFramesPerFeed) {
      const size_t slice = std::min(kFramesPerFeed, frames - at);
      done += slice * wav.blockAlign;
      SendProgress(callback, std::min(done, source.total), source.total);
      if (!FeedEncoder(dsp.get(), downmix.get(), wav, outputChannels, raw.data() + at * wav.blockAlign, slice,
                       scratch))
        return Fail(job, callback, kOggChannelMixUnsupported, kTextChannelMixUnsupported);
      if (!drain()) return writeFailed();
      cancelled = CancelRequested(job);
    }
  }

  // Buffered pages reach the disk only here; a full disk shows up now.
  if (std::fflush(output.get()) != 0) return writeFailed();
  Send(callback, kCodecFinished, 0);
  if (std::fclose(output.release()) != 0) return writeFailed();
  return true;
}

}  // namespace

bool EncodeWavToOgg(OggCodecJob& job, const fs::path& inputPath, const fs::path& outputPath,
                    int outputChannels, float quality, const std::string& title,
                    const CodecCallback& callback) {
  Send(callback, kCodecStarted, 0);
  // The output is created (or an existing one truncated) only once the input
  // has proved readable and the encoder is set up, so bad input destroys
  // nothing; one file as both would destroy the input.
  File input(OpenFile(inputPath, "rb"));
  if (!input) return Fail(job, callback, kOggOpenReadFailed, WithPath(kTextOpenReadFailed, inputPath));
  if (SameFile(inputPath, outputPath))
    return Fail(job, callback, kOggOpenWriteFailed, WithPath(kTextOpenWriteFailed, outputPath));

  const std::optional<uint64_t> size = FileLength(input.get());
  SampleSource source;
  WavLayout& wav = source.layout;
  const WavHeaderError headerError =
      size ? ReadWavLayout(input.get(), *size, wav) : WavHeaderError::ReadFailed;
  if (headerError == WavHeaderError::ReadFailed)
    return Fail(job, callback, kOggReadFailed, WithPath(kTextReadFailed, inputPath));
  if (headerError != WavHeaderError::None)
    return Fail(job, callback, kOggNotWav, WithPath(kTextNotWav, inputPath));
  if (wav.sampleType == WavSampleType::Unsupported)
    return Fail(job, callback, kOggSampleFormatUnsupported,
                WithPath(kTextSampleFormatUnsupported, inputPath));

  // Only whole frames are encoded; progress runs over the header and the data.
  uint64_t remaining = wav.dataBytes - wav.dataBytes % wav.blockAlign;
  source.total = wav.dataOffset + remaining;
  source.read = [&](uint8_t* buffer, size_t capacity) -> int64_t {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(capacity, remaining));
    const size_t got = want == 0 ? 0 : std::fread(buffer, 1, want, input.get());
    if (got < want && std::ferror(input.get()))
      return Fail(job, callback, kOggReadFailed, WithPath(kTextReadFailed, inputPath)) ? 0 : -1;
    remaining = got < want ? 0 : remaining - got;  // a file cut short ends here
    return static_cast<int64_t>(got - got % wav.blockAlign);
  };
  return EncodeSamples(job, source, outputPath, outputChannels, quality, title, callback);
}

bool EncodeFollowedWavToOgg(OggCodecJob& job, WavFollower& input, double expectedSeconds,
                            const fs::path& outputPath, int outputChannels, float quality,
                            const CodecCallback& callback) {
  Send(callback, kCodecStarted, 0);
  const auto readFailed = [&] {
    return Fail(job, callback, kOggReadFailed, WithPath(kTextReadFailed, input.Path()));
  };
  const WavFollower::Status opened = input.Open();
  if (opened == WavFollower::Status::Stopped) return false;
  if (opened == WavFollower::Status::Failed) return readFailed();
  if (!input.Readable())
    return Fail(job, callback, kOggSampleFormatUnsupported,
                WithPath(kTextSampleFormatUnsupported, input.Path()));
  SampleSource source;
  source.layout = input.Layout();
  // The header does not know the length yet: the source's duration does.
  const double expected = std::isfinite(expectedSeconds) && expectedSeconds > 0
                              ? expectedSeconds * source.layout.sampleRate * source.layout.blockAlign
                              : 0.0;
  source.total = source.layout.dataOffset + static_cast<uint64_t>(std::min(expected, 1e18));
  source.read = [&](uint8_t* buffer, size_t capacity) -> int64_t {
    size_t got = 0;
    switch (input.Read(buffer, capacity, got)) {
      case WavFollower::Status::Data:
        return static_cast<int64_t>(got);
      case WavFollower::Status::End:
        return 0;
      // A cancel ends the stream as the whole file's reader does.
      case WavFollower::Status::Stopped:
        return CancelRequested(job) ? 0 : -1;
      case WavFollower::Status::Failed:
        break;
    }
    readFailed();
    return -1;
  };
  return EncodeSamples(job, source, outputPath, outputChannels, quality, std::string(), callback);
}

#include "codecs/ogg_vorbis_decoder.h"

#include <sys/types.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "codecs/ogg_codec_support.h"
#include "codecs/ogg_handles.h"
#include "codecs/wav_header.h"

namespace {

namespace fs = std::filesystem;
using namespace ogg_support;
using namespace ogg_handles;

// The source is read in blocks of 4096 bytes; samples are written in runs of
// at most 4096 values.
constexpr long kReadSize = 4096;
constexpr int kSamplesPerWrite = 4096;
constexpr int kBytesPerSample = 2;
// The header's 32-bit RIFF size (data + 36) must not overflow.
constexpr uint64_t kMaxWavData = 0xFFFFFFFFull - 36;

class OggToWav {
 public:
  OggToWav(OggCodecJob& job, const fs::path& sourcePath, const fs::path& wavPath,
           const CodecCallback& callback)
      : job_(job), sourcePath_(sourcePath), wavPath_(wavPath), callback_(callback) {}

  bool Run();

 private:
  enum class Outcome { NextStream, StopFile, Failed };

  Outcome DecodeStream(ogg_page& first);
  bool ReadSecondaryHeaders(ogg_stream_state* stream, vorbis_info* info, vorbis_comment* comment);
  Outcome WritePcm(vorbis_dsp_state* dsp, int channels);
  bool WriteHeader();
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
  File wav_;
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
};

bool OggToWav::Run() {
  source_.reset(OpenFile(sourcePath_, "rb"));
  if (!source_) return FailWithPath(kOggOpenReadFailed, kTextOpenReadFailed, sourcePath_);
  if (SameFile(sourcePath_, wavPath_))
    return FailWithPath(kOggOpenWriteFailed, kTextOpenWriteFailed, wavPath_);
  wav_.reset(OpenFile(wavPath_, "wb"));
  if (!wav_) return FailWithPath(kOggOpenWriteFailed, kTextOpenWriteFailed, wavPath_);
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

  if (std::fflush(wav_.get()) != 0 || std::fclose(wav_.release()) != 0) return WriteFailed();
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
  // One WAV header describes all of the data: a stream of another format ends
  // the file rather than being written under the wrong header.
  if (dataBytes_ > 0 && (channels != wavChannels_ || rate != wavRate_)) {
    Note(job_, WithPath(kTextFormatChange, sourcePath_));
    return Outcome::StopFile;
  }
  DspState dsp = MakeSynthesis(info.get());
  if (!dsp) {
    // This stream's pages are passed over below; the next stream still decodes.
    ogg_support::Fail(job_, callback_, kOggPlaybackInitFailed, kTextPlaybackInitFailed);
    result_ = false;
  } else if (dataBytes_ == 0) {
    wavChannels_ = static_cast<uint16_t>(channels);
    wavRate_ = rate;
    if (!WriteHeader()) {
      WriteFailed();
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
  if (dsp && !WriteHeader()) {
    WriteFailed();
    return Outcome::Failed;
  }
  return cancelled ? Outcome::StopFile : Outcome::NextStream;
}

OggToWav::Outcome OggToWav::WritePcm(vorbis_dsp_state* dsp, int channels) {
  const int framesPerWrite = kSamplesPerWrite / channels;
  const uint64_t frameBytes = static_cast<uint64_t>(channels) * kBytesPerSample;
  float** pcm = nullptr;
  int available;
  while ((available = vorbis_synthesis_pcmout(dsp, &pcm)) > 0) {
    int frames = std::min(available, framesPerWrite);
    if (dataBytes_ + frames * frameBytes > kMaxWavData) {
      frames = static_cast<int>((kMaxWavData - dataBytes_) / frameBytes);
      if (frames == 0) {
        WriteHeader();
        Fail(kOggWavTooLarge, kTextWavTooLarge);
        return Outcome::Failed;
      }
    }
    // Channel by channel: each source row is read in order.
    for (int c = 0; c < channels; ++c) {
      const float* source = pcm[c];
      int16_t* out = pcm_.data() + c;
      for (int j = 0; j < frames; ++j) out[j * channels] = VorbisSampleToPcm16(source[j]);
    }
    if constexpr (std::endian::native == std::endian::big) {
      for (int16_t& value : pcm_) {  // WAV samples are little-endian
        const auto u = static_cast<uint16_t>(value);
        value = static_cast<int16_t>(static_cast<uint16_t>(u << 8 | u >> 8));
      }
    }
    const size_t bytes = static_cast<size_t>(frames * frameBytes);
    if (std::fwrite(pcm_.data(), 1, bytes, wav_.get()) != bytes) {
      WriteFailed();
      return Outcome::Failed;
    }
    dataBytes_ += bytes;
    vorbis_synthesis_read(dsp, frames);
  }
  return Outcome::NextStream;
}

// The header at offset 0 for the data so far; writing goes on at the end.
bool OggToWav::WriteHeader() {
  const auto header =
      MakeWavHeader44(wavChannels_, wavRate_, static_cast<uint32_t>(dataBytes_));
  return fseeko(wav_.get(), 0, SEEK_SET) == 0 &&
         std::fwrite(header.data(), 1, header.size(), wav_.get()) == header.size() &&
         fseeko(wav_.get(), 0, SEEK_END) == 0;
}

}  // namespace

bool DecodeOggToWav(OggCodecJob& job, const fs::path& sourcePath, const fs::path& wavPath,
                    const CodecCallback& callback) {
  return OggToWav(job, sourcePath, wavPath, callback).Run();
}

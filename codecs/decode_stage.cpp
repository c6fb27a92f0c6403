/*
 * Decodes a row's audio into its intermediate WAV file, block by block. Decode opens the source,
 * asks the reader for PCM, works out the expected length and starts the writer; PumpPcmSamples
 * then reads samples and hands them to WritePcm, which sends DSD material through the rate reducer
 * first. An image track may add a stretch of another file before and after its own, written
 * through the same writer. Failures are kept in error_ and remarks in note_, and DecodeToWav
 * passes on whichever applies.
 */
#include "codecs/decode_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/diagnostics.h"
#include "codecs/dsd_pcm.h"
#include "codecs/stage_job.h"
#include "probe/file_entry.h"

namespace {

// The guard lets a stream run at least this far past its expected length.
constexpr uint64_t kGuardSeconds = 60;

}  // namespace

// The job and its entry are held by reference, so both must outlive the stage, and job.entry must
// not be null.
DecodeStage::DecodeStage(const StageJob& job, uint64_t riffLimit)
    : job_(job), entry_(*job.entry), writer_(riffLimit) {}

// Returns false so that a step can store its message and leave in one statement, as in `return
// Write(...) || Fail(...)`.
bool DecodeStage::Fail(std::string text) {
  error_ = std::move(text);
  return false;
}

uint64_t DecodeStage::FrameGuard(uint64_t expectedFrames, uint32_t sampleRate) {
  // Ten seconds at 44100 Hz are 441000 frames; the minute of 2646000 is larger, so the guard is
  // 3087000. From one minute up the guard is twice the length. The sum stops at UINT64_MAX instead
  // of wrapping round to a small guard.
  const uint64_t slack = std::max<uint64_t>(expectedFrames, uint64_t{sampleRate} * kGuardSeconds);
  return expectedFrames > UINT64_MAX - slack ? UINT64_MAX : expectedFrames + slack;
}

bool DecodeStage::DecodeToWav(std::string& reason) {
  const bool ok = Decode();
  reason = ok ? note_ : error_;
  return ok;
}

std::string NotNumbersNote(uint64_t count) {
  if (count == 0) return {};
  return count == 1 ? "1 sample was not a number" : std::to_string(count) + " samples were not numbers";
}

bool DecodeStage::Decode() {
  std::string openError;
  auto reader = media::SourceReader::Open(entry_.path, &openError);
  if (!reader) return Fail("cannot decode " + entry_.path.string() + ": " + openError);

  media::MediaType pcmType;
  if (!SelectPcmType(*reader, pcmType)) return Fail("cannot decode " + entry_.path.string() + ": " + reader->LastError());
  const uint32_t rate = pcmType.Value(media::Attribute::SamplesPerSecond);
  const uint32_t blockAlign = pcmType.Value(media::Attribute::BlockAlignment);
  if (blockAlign == 0 || rate == 0) return Fail("the decoder gives no usable PCM format");

  // The source's own frame count where it has one, else the probed
  // duration, rounded up: it only scales the progress and sets the guard.
  uint64_t expected = 0;
  if (const ImageTrack* imageTrack = entry_.imageTrack.get()) {
    // One track of an image: from its first sample frame, and exactly its
    // length (the guard is then the track's end).
    if (!reader->SeekToFrame(imageTrack->startFrame)) {
      return Fail("cannot decode " + entry_.path.string() + ": " + reader->LastError());
    }
    expected = static_cast<uint64_t>(imageTrack->endFrame - imageTrack->startFrame);
  } else if (const auto frames = reader->FrameCount(); frames && *frames > 0) {
    expected = static_cast<uint64_t>(*frames);
  } else if (std::isfinite(entry_.duration) && entry_.duration > 0) {
    // The cap keeps the value within what a uint64_t can hold, since converting a larger double is
    // undefined.
    expected = static_cast<uint64_t>(std::min(std::ceil(entry_.duration * rate), 1e18));
  }

  std::vector<uint8_t> formatBlock = media::WaveFormatBlock(pcmType);
  if (IsDsdCodec(reader->CodecName())) {
    const uint32_t channels = pcmType.Value(media::Attribute::NumChannels);
    // Start gets error_ to fill, so its own message is preferred and the fixed text serves when
    // there is none, as when the depth is not 24 bits.
    if (pcmType.Value(media::Attribute::BitsPerSample) != 24 || !dsdRate_.emplace().Start(channels, rate, kDsdPcmRate, error_))
      return Fail(error_.empty() ? "the DSD decoder gives no 24-bit PCM" : error_);
    // The header must describe what the reducer puts out, not what the decoder delivers. pcmType
    // keeps the decoder's format, which the pieces are compared with later.
    formatBlock = PcmFormatBlock(static_cast<uint16_t>(channels), kDsdPcmRate, 24);
  }
  writer_.ShapeFor(&job_.encoder);
  writer_.MeasureWith(job_.loudness);
  writer_.PublishTo(job_.growing);
  if (!writer_.Begin(job_.intermediatePath, formatBlock)) return Fail(writer_.Error());
  // The order of these calls is the order of the audio in the file: lead-in, the track's own
  // stretch, tail-out.
  const ImageTrack* track = entry_.imageTrack.get();
  if (track && track->leadIn && !DecodePiece(*track->leadIn, pcmType)) return false;
  if (!PumpPcmSamples(*reader, expected, blockAlign, rate)) return false;
  // A cancelled pump returns true, so the cancel is asked for here to avoid opening another file
  // for nothing.
  if (track && track->tailOut && !job_.Canceled() && !DecodePiece(*track->tailOut, pcmType)) return false;
  const media::NonFiniteCount nonFinite = reader->NonFiniteSamples();
  // Looked at after the pump, when the samples have been read. The test for values above 0 keeps a
  // source with nothing counted from failing as 0 == 0.
  if (nonFinite.values > 0 && nonFinite.changed == nonFinite.values) return Fail(kAllNotNumbersText);
  note_ = NotNumbersNote(nonFinite.changed);
  // Finish hands over what the reducer still holds, which has to be written before the writer
  // closes the file. An empty writer error means that the conversion was the step that failed.
  if (dsdRate_ && (!dsdRate_->Finish(reduced_) || !writer_.Write(reduced_.data(), reduced_.size())))
    return Fail(writer_.Error().empty() ? "the DSD rate conversion failed" : writer_.Error());
  return writer_.Finish() || Fail(writer_.Error());
}

// A stretch of another file that belongs to the track (see ImageTrack),
// which must decode to the same PCM format as the track's own file.
bool DecodeStage::DecodePiece(const ImagePiece& piece, const media::MediaType& trackType) {
  std::string openError;
  auto reader = media::SourceReader::Open(piece.path, &openError);
  if (!reader) return Fail("cannot decode " + piece.path.string() + ": " + openError);
  media::MediaType type;
  if (!SelectPcmType(*reader, type) || !reader->SeekToFrame(piece.startFrame))
    return Fail("cannot decode " + piece.path.string() + ": " + reader->LastError());
  // The pieces share one header, and for DSD one reducer, with the track, so a different rate,
  // channel count or depth would be written under the wrong format.
  for (const media::Attribute key :
       {media::Attribute::SamplesPerSecond, media::Attribute::NumChannels, media::Attribute::BitsPerSample}) {
    if (type.Value(key) != trackType.Value(key))
      return Fail("the part of the track in " + piece.path.filename().string() + " has another format");
  }
  return PumpPcmSamples(*reader, static_cast<uint64_t>(piece.endFrame - piece.startFrame),
                        type.Value(media::Attribute::BlockAlignment), type.Value(media::Attribute::SamplesPerSecond),
                        piece.path);
}

bool DecodeStage::WritePcm(const uint8_t* data, size_t bytes, uint32_t blockAlign) {
  // The data must be whole frames, because the reducer is given a frame count and a remainder
  // would be lost in the division.
  if (!dsdRate_) return writer_.Write(data, bytes) || Fail(writer_.Error());
  if (!dsdRate_->Convert(data, bytes / blockAlign, reduced_)) return Fail("the DSD rate conversion failed");
  return writer_.Write(reduced_.data(), reduced_.size()) || Fail(writer_.Error());
}

bool DecodeStage::SelectPcmType(media::SourceReader& reader, media::MediaType& pcmType) {
  reader.DeselectAllStreams();
  reader.SelectFirstAudioStream();
  // The request names just the kind of data; the rate, channels and depth are read back from the
  // reader afterwards. pcmType is to be used only when this returns true.
  media::MediaType partial;
  partial.majorType = media::MajorType::Audio;
  partial.subtype = media::Subtype::Pcm;
  return reader.SetCurrentMediaType(partial) && reader.GetCurrentMediaType(pcmType) &&
         reader.SelectFirstAudioStream();
}

bool DecodeStage::PumpPcmSamples(media::SourceReader& reader, uint64_t expectedFrames,
                                uint32_t blockAlign, uint32_t sampleRate, const std::filesystem::path& piece) {
  // A stretch of a file ends exactly where it should.
  const bool track = entry_.imageTrack != nullptr;
  const std::filesystem::path& path = piece.empty() ? entry_.path : piece;
  const uint64_t guard = track ? expectedFrames : FrameGuard(expectedFrames, sampleRate);
  uint64_t frames = 0;
  while (!job_.Canceled()) {
    uint32_t flags = 0;
    int64_t timestamp = 0;
    std::optional<media::Sample> sample;
    if (!reader.ReadSample(flags, timestamp, sample)) {
      return Fail("cannot decode " + path.string() + ": " + reader.LastError());
    }
    if (flags & media::kCurrentMediaTypeChanged) {
      // One header describes the whole file: what follows in another format
      // would be written under the wrong one.
      Diagnose(DiagnosticLevel::Warning, "The stream changes its format; the audio before the change is kept.");
      break;
    }
    if (flags & media::kEndOfStream) break;
    // A read may bring neither a sample nor the end of the stream, and reading then simply goes
    // on.
    if (!sample) continue;

    const uint64_t got = sample->data.size() / blockAlign;
    // Because take is cut to what the guard has left, frames cannot pass guard and the subtraction
    // cannot wrap. For a track this makes the last block end on the exact frame.
    const uint64_t take = std::min(got, guard - frames);
    if (!WritePcm(sample->data.data(), static_cast<size_t>(take * blockAlign), blockAlign)) return false;
    frames += take;
    // A stream longer than expected is measured against itself, so progress stays at
    // kFirstStageEnd: with 1000 expected, 500 frames report half of it and 1200 report all of it.
    // The zero case avoids a division by zero.
    const uint64_t scale = std::max(expectedFrames, frames);
    job_.Report(scale == 0 ? 0 : static_cast<uint32_t>(frames * kFirstStageEnd / scale));
    if (frames >= guard) {
      if (track) break;  // the track's end
      Diagnose(DiagnosticLevel::Warning, "The stream runs far past its stated length; decoding stopped.");
      break;
    }
  }
  Diagnose(DiagnosticLevel::Info, "Wrote " + std::to_string(frames) + " frames of audio data.");
  return true;
}

/*
 * Checks audio by reading it back from disk, first the intermediate WAV and then the encoded
 * output. CheckDecodedAudio rejects an empty decode and notes an early end, CheckEncodedAudio
 * compares the output's length with the WAV's, and MeasureEncodedAudio decodes the output into a
 * loudness meter. The first two share DecodedSeconds, so the intermediate file must still exist
 * when they run. Each reports through `reason`, which in CheckDecodedAudio is also an input.
 */
#include "codecs/decoded_audio_check.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "codecs/loudness_meter.h"
#include "codecs/media_layer.h"
#include "codecs/stage_job.h"
#include "codecs/wav_header.h"
#include "probe/source_file.h"

namespace {

// "2.6", "6": seconds to a tenth, without a trailing ".0".
std::string Seconds(double value) {
  char text[32];
  // Rounding down keeps a short file from looking complete: 5.96 shows as 5.9, where plain
  // formatting would give 6.0.
  std::snprintf(text, sizeof text, "%.1f", std::floor(value * 10) / 10);
  std::string result(text);
  if (result.size() > 2 && result.ends_with(".0")) result.resize(result.size() - 2);
  return result;
}

// The intermediate WAV's length in seconds, or nullopt when it cannot be read.
std::optional<double> DecodedSeconds(const std::filesystem::path& intermediate, uint64_t* frames = nullptr) {
  FileHandle file = OpenSourceFile(intermediate);
  const std::optional<uint64_t> size = file ? SourceLength(file.get()) : std::nullopt;
  WavLayout layout;
  // The tests run left to right, so the layout is not read without a file and a size, and the
  // divisions below never meet a zero. `frames` is left untouched on failure.
  if (!size || ReadWavLayout(file.get(), *size, layout) != WavHeaderError::None || layout.blockAlign == 0 ||
      layout.sampleRate == 0)
    return std::nullopt;
  const uint64_t count = layout.dataBytes / layout.blockAlign;
  if (frames != nullptr) *frames = count;
  return static_cast<double>(count) / layout.sampleRate;
}

}  // namespace

std::optional<std::string> ShortfallNote(double decodedSeconds, double statedSeconds) {
  if (!std::isfinite(statedSeconds) || statedSeconds <= 0) return std::nullopt;
  const double shortfall = statedSeconds - decodedSeconds;
  // Both limits must be passed. 2.6 s of 6 s is short by 3.4 s, over 0.5 and over 0.12, and gets
  // the note; 590 s of 600 s is short by 10 s, under the share of 12, and does not. Audio longer
  // than stated gives a negative shortfall and no note.
  if (shortfall <= kShortfallSeconds || shortfall <= statedSeconds * kShortfallShare) return std::nullopt;
  return "the file ends at " + Seconds(decodedSeconds) + " s of " + Seconds(statedSeconds) + " s";
}

bool CheckDecodedAudio(const StageJob& job, std::string& reason) {
  // Takes the first stage's note out of `reason` and clears it, so that a caller sees either a
  // failure, a complete note or nothing.
  const std::string stageNote = std::exchange(reason, {});
  uint64_t frames = 0;
  const std::optional<double> decoded = DecodedSeconds(job.intermediatePath, &frames);
  if (!decoded) {
    reason = "cannot read the decoded audio back";
    return false;
  }
  if (frames == 0) {
    // Nothing decodable (a file cut before its first audio page, damaged
    // beyond the decoder's repair): an output would be an empty shell.
    reason = "no audio could be decoded";
    return false;
  }
  std::string notes = stageNote;
  // Two notes are joined, as in "3 samples were not numbers; the file ends at 2.6 s of 6 s".
  if (const auto note = ShortfallNote(*decoded, job.entry->duration)) notes += (notes.empty() ? "" : "; ") + *note;
  if (!notes.empty()) reason = job.entry->path.string() + ": " + notes;
  return true;
}

bool CheckEncodedAudio(const StageJob& job, const std::filesystem::path& output, std::string& reason,
                       double* writtenSeconds) {
  // The yardstick is the decoded audio and not the source's stated length, so a source that ends
  // early is not held against the encoder.
  const std::optional<double> decoded = DecodedSeconds(job.intermediatePath);
  if (!decoded) {
    reason = "cannot read the decoded audio back";
    return false;
  }
  std::string error;
  const std::unique_ptr<media::SourceReader> reader = media::SourceReader::Open(output, &error);
  const std::optional<int64_t> ticks = reader ? reader->Duration() : std::nullopt;
  if (!ticks) {
    reason = "the output does not read back as audio" + (error.empty() ? std::string() : ": " + error);
    return false;
  }
  const double written = static_cast<double>(*ticks) / media::kTicksPerSecond;
  // For 200 s of audio the slack is 0.1 + 0.2 = 0.3 s, and it applies to an output that is too
  // long as well as to one too short.
  const double slack = kOutputLengthSlackSeconds + *decoded * kOutputLengthSlackShare;
  if (std::abs(written - *decoded) > slack) {
    reason = "the output holds " + Seconds(written) + " s of the " + Seconds(*decoded) + " s decoded";
    return false;
  }
  if (writtenSeconds != nullptr) *writtenSeconds = written;
  return true;
}

// When this returns nullopt the meter may already hold part of the output, so its reading does not
// stand for the whole.
std::optional<double> MeasureEncodedAudio(const std::filesystem::path& output, LoudnessMeter& meter,
                                          std::string& reason) {
  std::string error;
  const std::unique_ptr<media::SourceReader> reader = media::SourceReader::Open(output, &error);
  media::MediaType type;
  if (!reader || !reader->GetCurrentMediaType(type)) {
    reason = "the output does not read back as audio" + (error.empty() ? std::string() : ": " + error);
    return std::nullopt;
  }
  const uint32_t rate = type.Value(media::Attribute::SamplesPerSecond);
  const uint32_t blockAlign = type.Value(media::Attribute::BlockAlignment);
  // The meter starts on the format the reader delivers. The zero tests come first because both
  // values are divisors below.
  if (rate == 0 || blockAlign == 0 || !meter.Start(media::WaveFormatBlock(type))) {
    reason = "the output's audio cannot be measured" + (meter.Error().empty() ? std::string() : ": " + meter.Error());
    return std::nullopt;
  }
  uint64_t frames = 0;
  for (;;) {
    uint32_t flags = 0;
    int64_t timestamp = 0;
    std::optional<media::Sample> sample;
    if (!reader->ReadSample(flags, timestamp, sample)) {
      reason = "the output does not decode: " + reader->LastError();
      return std::nullopt;
    }
    // The sample is taken before the flags are tested, so one that arrives together with the end
    // of the stream still counts.
    if (sample) {
      meter.Add(sample->data.data(), sample->data.size());
      frames += sample->data.size() / blockAlign;
    }
    if ((flags & (media::kEndOfStream | media::kCurrentMediaTypeChanged)) != 0) break;
  }
  return static_cast<double>(frames) / rate;
}

#include "codecs/decoded_audio_check.h"

#include <cmath>
#include <cstdio>

#include "codecs/stage_job.h"
#include "codecs/wav_header.h"
#include "probe/source_file.h"

namespace {

// "2.6", "6": seconds to a tenth, without a trailing ".0".
std::string Seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::floor(value * 10) / 10);
  std::string result(text);
  if (result.size() > 2 && result.ends_with(".0")) result.resize(result.size() - 2);
  return result;
}

}  // namespace

std::optional<std::string> ShortfallNote(double decodedSeconds, double statedSeconds) {
  if (!std::isfinite(statedSeconds) || statedSeconds <= 0) return std::nullopt;
  const double shortfall = statedSeconds - decodedSeconds;
  if (shortfall <= kShortfallSeconds || shortfall <= statedSeconds * kShortfallShare) return std::nullopt;
  return "the file ends at " + Seconds(decodedSeconds) + " s of " + Seconds(statedSeconds) + " s";
}

bool CheckDecodedAudio(const StageJob& job, std::string& reason) {
  reason.clear();
  FileHandle file = OpenSourceFile(job.intermediatePath);
  const std::optional<uint64_t> size = file ? SourceLength(file.get()) : std::nullopt;
  WavLayout layout;
  if (!size || ReadWavLayout(file.get(), *size, layout) != WavHeaderError::None || layout.blockAlign == 0 ||
      layout.sampleRate == 0) {
    reason = "cannot read the decoded audio back";
    return false;
  }
  const uint64_t frames = layout.dataBytes / layout.blockAlign;
  if (frames == 0) {
    // Nothing decodable (a file cut before its first audio page, damaged
    // beyond the decoder's repair): an output would be an empty shell.
    reason = "no audio could be decoded";
    return false;
  }
  const double decoded = static_cast<double>(frames) / layout.sampleRate;
  if (const auto note = ShortfallNote(decoded, job.entry->duration)) reason = job.entry->path.string() + ": " + *note;
  return true;
}

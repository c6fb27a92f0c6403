/*
 * Turns measured loudness into tag fields, and removes those a record already has. Both Add
 * functions go through AddScope, which picks the key family by target and formats the numbers with
 * the public helpers. Call DropLoudnessTags before adding: it matches by prefix and would take the
 * new keys out too.
 */
#include "tags/loudness_tags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>

namespace {

constexpr double kQ78Scale = 256.0;

// A prefix test that minds case, so keys must be in upper case.
bool IsLoudnessKey(const std::string& key) { return key.rfind("REPLAYGAIN_", 0) == 0 || key.rfind("R128_", 0) == 0; }

std::string Format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// One scope's keys: "TRACK" or "ALBUM".
void AddScope(TagRecord& tags, AudioFormat target, const LoudnessFigures& figures, const std::string& scope) {
  if (!figures.Measurable()) return;
  if (target == AudioFormat::Opus) {
    // Opus gets a bare integer and no peak.
    tags.fields["R128_" + scope + "_GAIN"] = {std::to_string(R128Gain(figures.integratedLufs))};
    return;
  }
  tags.fields["REPLAYGAIN_" + scope + "_GAIN"] = {GainText(ReplayGainDb(figures.integratedLufs))};
  tags.fields["REPLAYGAIN_" + scope + "_PEAK"] = {PeakText(figures.peak)};
  tags.fields["REPLAYGAIN_REFERENCE_LOUDNESS"] = {Format("%.2f LUFS", kReplayGainReferenceLufs)};
}

}  // namespace

double ReplayGainDb(double lufs) { return kReplayGainReferenceLufs - lufs; }

int R128Gain(double lufs) {
  // For -18 LUFS: (-23 + 18) * 256 = -1280, which stands for -5 dB.
  const double scaled = std::round((kR128ReferenceLufs - lufs) * kQ78Scale);
  return static_cast<int>(std::clamp(scaled, double{INT16_MIN}, double{INT16_MAX}));
}

std::string GainText(double db) {
  // Never "-0.00 dB".
  const double shown = std::round(db * 100) / 100;
  // -0.004 rounds to negative zero, which equals 0 and is replaced by a plain 0.0.
  return Format("%.2f dB", shown == 0 ? 0.0 : shown);
}

std::string PeakText(double peak) { return Format("%.6f", peak); }

void DropLoudnessTags(TagRecord& tags) {
  std::erase_if(tags.fields, [](const auto& field) { return IsLoudnessKey(field.first); });
}

void AddTrackLoudnessTags(TagRecord& tags, AudioFormat target, const LoudnessFigures& track) {
  AddScope(tags, target, track, "TRACK");
}

void AddAlbumLoudnessTags(TagRecord& tags, AudioFormat target, const LoudnessFigures& album) {
  AddScope(tags, target, album, "ALBUM");
}

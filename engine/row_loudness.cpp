#include "engine/row_loudness.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "tags/loudness_tags.h"

TrackLoudness MeasuredTrack(const LoudnessMeter& meter) {
  const std::optional<LoudnessFigures> figures = meter.Figures();
  if (!figures) return {std::nullopt, "loudness not measured: " + (meter.Error().empty() ? std::string("no audio") : meter.Error())};
  if (!figures->Measurable()) return {std::nullopt, loudness_text::kSilent};
  return {figures, {}};
}

Normalization NormalizationFor(const LoudnessFigures& figures, double targetLufs) {
  Normalization normalization;
  normalization.gainDb = targetLufs - figures.integratedLufs;
  if (figures.peak > 0) {
    const double room = kNormalizePeakLimitDb - figures.PeakDbfs();
    if (normalization.gainDb > room) {
      normalization.loweredByDb = normalization.gainDb - room;
      normalization.gainDb = room;
    }
  }
  return normalization;
}

LoudnessFigures Scaled(const LoudnessFigures& figures, double gainDb) {
  LoudnessFigures scaled = figures;
  scaled.integratedLufs += gainDb;
  scaled.peak *= std::pow(10.0, gainDb / 20);
  return scaled;
}

std::string NormalizedText(const Normalization& normalization) {
  char text[160];
  if (normalization.loweredByDb > 0.005) {
    std::snprintf(text, sizeof text, "normalised by %+.2f dB (%.2f dB less than asked: the peak stays at -1 dBTP)",
                  normalization.gainDb, normalization.loweredByDb);
  } else {
    std::snprintf(text, sizeof text, "normalised by %+.2f dB", normalization.gainDb);
  }
  return text;
}

void SetTrackLoudness(TagRecord& tags, AudioFormat target, const std::optional<LoudnessFigures>& figures) {
  DropLoudnessTags(tags);
  if (figures) AddTrackLoudnessTags(tags, target, *figures);
}

std::optional<LoudnessFigures> AlbumFigures(const ClosedAlbum& album) {
  if (!album.complete) return std::nullopt;
  std::vector<const LoudnessMeter*> meters;
  for (const WaitingRow& row : album.rows) meters.push_back(row.meter.get());
  std::optional<LoudnessFigures> figures = LoudnessMeter::Combined(meters);
  if (!figures || !figures->Measurable()) return std::nullopt;
  return figures;
}

#include "engine/row_loudness.h"

#include <vector>

#include "tags/loudness_tags.h"

std::string SetTrackLoudness(TagRecord& tags, AudioFormat target, const LoudnessMeter& meter) {
  DropLoudnessTags(tags);
  const std::optional<LoudnessFigures> figures = meter.Figures();
  if (!figures) return "loudness not measured: " + (meter.Error().empty() ? std::string("no audio") : meter.Error());
  if (!figures->Measurable()) return loudness_text::kSilent;
  AddTrackLoudnessTags(tags, target, *figures);
  return {};
}

std::optional<LoudnessFigures> AlbumFigures(const ClosedAlbum& album) {
  if (!album.complete) return std::nullopt;
  std::vector<const LoudnessMeter*> meters;
  for (const WaitingRow& row : album.rows) meters.push_back(row.meter.get());
  std::optional<LoudnessFigures> figures = LoudnessMeter::Combined(meters);
  if (!figures || !figures->Measurable()) return std::nullopt;
  return figures;
}

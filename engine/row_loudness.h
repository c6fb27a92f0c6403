#pragma once
// What a run does with the loudness its first stages measured: the gain tags
// of a row and of an album, normalising, and the remarks that say why a row
// has no gain.

#include <optional>
#include <string>

#include "app/audio_format.h"
#include "codecs/loudness_meter.h"
#include "engine/album_book.h"
#include "tags/tag_record.h"

namespace loudness_text {
inline constexpr const char* kSilent = "silent: no loudness to measure, no gain tags written";
inline constexpr const char* kNoAlbumGain = "no album gain: not every file of its album was converted";
}  // namespace loudness_text

// A row's figures, or the remark that says why it has none (silence, a
// sample format the meter cannot read).
struct TrackLoudness {
  std::optional<LoudnessFigures> figures;  // measurable ones only
  std::string remark;
};
TrackLoudness MeasuredTrack(const LoudnessMeter& meter);

// The plain gain that brings a track to `targetLufs`, lowered where its
// true peak would pass -1 dBTP.
struct Normalization {
  double gainDb = 0;
  double loweredByDb = 0;  // how far below the target the limit kept it
};
inline constexpr double kNormalizePeakLimitDb = -1.0;
Normalization NormalizationFor(const LoudnessFigures& figures, double targetLufs);
// The figures of the same audio after `gainDb`.
LoudnessFigures Scaled(const LoudnessFigures& figures, double gainDb);
// "normalised by -4.20 dB (1.30 dB less than asked: the peak stays at -1 dBTP)".
std::string NormalizedText(const Normalization& normalization);

// Replaces the loudness keys in `tags` (the source's no longer hold) by the
// track's gain; without figures, only removes them.
void SetTrackLoudness(TagRecord& tags, AudioFormat target, const std::optional<LoudnessFigures>& figures);

// The album's figures over its rows' meters; nullopt for an album that is
// not complete or whose rows measured nothing.
std::optional<LoudnessFigures> AlbumFigures(const ClosedAlbum& album);

#pragma once
// What a run does with the loudness its first stages measured: the gain tags
// of a row and of an album, normalising, and the remarks that say why a row
// has no gain.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The lossy targets: their encoders change the level (a constant-rate MP3
// loses the highs above its low-pass), so their outputs are measured again.
bool EncoderChangesLevel(AudioFormat target);

// A normalised output may miss the target by this much before it is
// written again: well inside the half LU that a listener could notice.
inline constexpr double kNormalizeSlackLu = 0.3;
// What a correction aims below -1 dBTP, as a lossy encoder's peaks move a
// little from one encoding to the next.
inline constexpr double kNormalizePeakMarginDb = 0.2;
inline constexpr int kMostNormalizePasses = 2;

// The gain that brings an output measured as `written` to `targetLufs` with
// its true peak at most -1 dBTP, or nullopt when it already is, within the
// slack above.
std::optional<double> CorrectionFor(const LoudnessFigures& written, double targetLufs);

// A row's loudness, as the run keeps it.
struct RowLoudness {
  std::unique_ptr<LoudnessMeter>& meter;    // what its figures were measured with
  std::optional<LoudnessFigures>& figures;  // what its tags say
  std::string& remark;
  double& gainDb;                           // the plain gain its samples got after the meter
};

// How a written output is measured. `normalizeLufs`: the row is normalised
// on its own and its output must stay so.
struct WrittenLoudness {
  AudioFormat target = AudioFormat::None;
  bool truePeak = false;
  std::optional<double> normalizeLufs;
  std::filesystem::path intermediate;
  std::filesystem::path output;
  // Writes the output again from the intermediate file.
  std::function<bool(std::string& reason)> encodeAgain;
};

// For a lossy target, the row's figures from its output decoded, by a fresh
// meter that replaces the row's (so an album's figures are the outputs'
// too); a normalised output that misses its target is written again from
// the intermediate scaled by the difference, at most kMostNormalizePasses
// times. Other targets write what was measured: nothing to do. False with
// `reason` when the output cannot be decoded or written again.
bool MeasureAsWritten(const WrittenLoudness& how, RowLoudness row, std::string& reason);

// One converted row of an album normalised as one, its output written.
struct AlbumRowWritten {
  WrittenLoudness how;  // without normalizeLufs: the album's target holds
  RowLoudness row;
};

// An album normalised to `targetLufs` with a lossy target: its outputs,
// measured together, must meet the target as a track's must; otherwise
// every row is written again with the same correction, so the tracks keep
// their levels apart (at most kMostNormalizePasses times). The reason each
// row failed, empty for those that did not.
std::vector<std::string> HoldAlbumNormalization(std::vector<AlbumRowWritten>& rows, double targetLufs);

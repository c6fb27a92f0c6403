#include "engine/row_loudness.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "codecs/decoded_audio_check.h"
#include "codecs/wav_gain.h"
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

bool EncoderChangesLevel(AudioFormat target) {
  return target == AudioFormat::Aac || target == AudioFormat::Mp3 || target == AudioFormat::Ogg ||
         target == AudioFormat::Opus;
}

std::optional<double> CorrectionFor(const LoudnessFigures& written, double targetLufs) {
  if (!written.Measurable()) return std::nullopt;
  const double peakDb = written.PeakDbfs();
  const bool peakOver = written.peak > 0 && peakDb > kNormalizePeakLimitDb;
  double correction = targetLufs - written.integratedLufs;
  if (written.peak > 0) correction = std::min(correction, kNormalizePeakLimitDb - kNormalizePeakMarginDb - peakDb);
  if (!peakOver && std::abs(correction) <= kNormalizeSlackLu) return std::nullopt;
  return correction;
}

namespace {

// The output decoded into a fresh meter, which becomes the row's.
bool MeasureOutput(const WrittenLoudness& how, RowLoudness& row, std::string& reason) {
  auto meter = std::make_unique<LoudnessMeter>(how.truePeak, /*range=*/false);
  if (!MeasureEncodedAudio(how.output, *meter, reason)) return false;
  row.meter = std::move(meter);
  row.figures = MeasuredTrack(*row.meter).figures;
  // The new meter heard the samples with their gain.
  row.gainDb = 0;
  return true;
}

std::string CorrectedText(double correctionDb) {
  char text[80];
  std::snprintf(text, sizeof text, "then by %+.2f dB to hold after encoding", correctionDb);
  return text;
}

}  // namespace

bool MeasureAsWritten(const WrittenLoudness& how, RowLoudness row, std::string& reason) {
  if (!EncoderChangesLevel(how.target)) return true;
  if (!MeasureOutput(how, row, reason)) return false;
  if (!how.normalizeLufs) return true;
  for (int pass = 0; pass < kMostNormalizePasses && row.figures; ++pass) {
    const std::optional<double> correction = CorrectionFor(*row.figures, *how.normalizeLufs);
    if (!correction) break;
    if (!ScaleWavSamples(how.intermediate, std::pow(10.0, *correction / 20), reason) || !how.encodeAgain(reason) ||
        !MeasureOutput(how, row, reason))
      return false;
    row.remark += (row.remark.empty() ? "" : "; ") + CorrectedText(*correction);
  }
  return true;
}

std::vector<std::string> HoldAlbumNormalization(std::vector<AlbumRowWritten>& rows, double targetLufs) {
  std::vector<std::string> failures(rows.size());
  if (rows.empty() || !EncoderChangesLevel(rows.front().how.target)) return failures;
  for (int pass = 0; pass < kMostNormalizePasses; ++pass) {
    std::vector<const LoudnessMeter*> meters;
    for (size_t i = 0; i < rows.size(); ++i)
      if (failures[i].empty()) meters.push_back(rows[i].row.meter.get());
    const std::optional<LoudnessFigures> album = LoudnessMeter::Combined(meters);
    const std::optional<double> correction = album ? CorrectionFor(*album, targetLufs) : std::nullopt;
    if (!correction) break;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!failures[i].empty()) continue;
      AlbumRowWritten& r = rows[i];
      std::string reason;
      if (!ScaleWavSamples(r.how.intermediate, std::pow(10.0, *correction / 20), reason) ||
          !r.how.encodeAgain(reason) || !MeasureOutput(r.how, r.row, reason)) {
        failures[i] = reason.empty() ? "the encoder failed" : reason;
        continue;
      }
      r.row.remark += (r.row.remark.empty() ? "" : "; ") + CorrectedText(*correction);
    }
  }
  return failures;
}

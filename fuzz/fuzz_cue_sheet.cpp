// CUE sheets on arbitrary bytes, as text and as a FLAC CUESHEET block: the
// text parser either names a line in its error or gives tracks that each
// have a start in a listed file, in rising order (the block parser the
// same, without lines); the cut of those tracks over an image of a length
// taken from the input either fails with a line or gives ranges inside it.

#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "probe/cue_sheet.h"
#include "probe/cue_tracks.h"
#include "probe/embedded_cue.h"

namespace {

void CheckSheet(const CueSheet& sheet) {
  fuzz::Check(!sheet.tracks.empty(), "CUE: a sheet has tracks");
  int number = 0;
  for (const CueTrack& track : sheet.tracks) {
    fuzz::Check(track.number > number, "CUE: track numbers rise");
    number = track.number;
    fuzz::Check(track.index01.has_value(), "CUE: every track has INDEX 01");
    fuzz::Check(track.index01->file < sheet.files.size(), "CUE: INDEX 01 in a listed file");
    fuzz::Check(track.index01->value >= 0, "CUE: positions are not negative");
    if (track.index00) fuzz::Check(track.index00->file < sheet.files.size(), "CUE: INDEX 00 in a listed file");
  }
}

void CheckCut(const CueSheet& sheet, uint32_t rate, int64_t imageFrames, GapPlacement gaps) {
  std::vector<int64_t> lengths(sheet.files.size(), imageFrames);
  std::string error;
  std::vector<TrackRange> ranges;
  if (!CutTracks(sheet, rate, lengths, gaps, ranges, error)) {
    fuzz::Check(error.starts_with("line "), "CUE: a cut's error names a line");
    return;
  }
  for (const TrackRange& range : ranges) {
    fuzz::Check(range.start >= 0 && range.start < range.end && range.end <= imageFrames,
                "CUE: a track lies inside its image");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const uint32_t rate = size % 3 == 0 ? 44100 : size % 3 == 1 ? 48000 : 32000;
  const auto gaps = static_cast<GapPlacement>(size % 3);
  CueSheet sheet;
  std::string error;
  if (ParseCueSheet(bytes, sheet, error)) {
    CheckSheet(sheet);
    CheckCut(sheet, rate, static_cast<int64_t>(size) * 1000, gaps);
  } else {
    fuzz::Check(error.starts_with("line "), "CUE: an error names its line");
  }
  if (ParseFlacCueSheetBlock(std::string(bytes), sheet, error)) {
    CheckSheet(sheet);
    CheckCut(sheet, rate, static_cast<int64_t>(size) * 1000, gaps);
  } else {
    fuzz::Check(!error.empty(), "CUE block: an error says why");
  }
  return 0;
}

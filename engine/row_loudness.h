#pragma once
// What a run does with the loudness its first stages measured: the gain tags
// of a row and of an album, and the remarks that say why a row has none.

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

// Replaces the loudness keys in `tags` (the source's no longer hold) by the
// row's track gain as `meter` measured it. The remark when there is none.
std::string SetTrackLoudness(TagRecord& tags, AudioFormat target, const LoudnessMeter& meter);

// The album's figures over its rows' meters; nullopt for an album that is
// not complete or whose rows measured nothing.
std::optional<LoudnessFigures> AlbumFigures(const ClosedAlbum& album);

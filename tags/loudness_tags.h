#pragma once
// Measured loudness as tags, in each target's own form: ReplayGain 2.0 keys
// (reference -18 LUFS) for every target but Opus, which gets RFC 7845's
// R128_TRACK_GAIN and R128_ALBUM_GAIN instead (Q7.8 dB relative to -23 LUFS;
// the header's output gain stays 0). The tag writer puts the ReplayGain keys
// in Vorbis comments, ID3v2 TXXX frames or MP4 free-form atoms.

#include <string>

#include "app/audio_format.h"
#include "codecs/loudness_meter.h"
#include "tags/tag_record.h"

inline constexpr double kReplayGainReferenceLufs = -18.0;
inline constexpr double kR128ReferenceLufs = -23.0;

// The gain that brings `lufs` to the ReplayGain 2.0 reference, in dB.
double ReplayGainDb(double lufs);
// RFC 7845's gain for `lufs`: dB relative to -23 LUFS times 256, rounded and
// kept within 16 bits.
int R128Gain(double lufs);

// "-6.52 dB", "0.988831": the texts players read.
std::string GainText(double db);
std::string PeakText(double peak);

// Drops every ReplayGain and R128 key: a source's own values no longer hold
// once the output's loudness is measured anew.
void DropLoudnessTags(TagRecord& tags);

// Adds the track's (or the album's) gain and peak in `target`'s form. Figures
// that are not measurable (silence) add nothing.
void AddTrackLoudnessTags(TagRecord& tags, AudioFormat target, const LoudnessFigures& track);
void AddAlbumLoudnessTags(TagRecord& tags, AudioFormat target, const LoudnessFigures& album);

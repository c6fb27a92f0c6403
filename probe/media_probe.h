#pragma once
// Fills an entry from what the media layer reports about the file: duration,
// total size, variable bit rate, and the first audio stream's rate, valid
// bits, channels and codec (as the entry's format code).

#include <cstdint>
#include <optional>
#include <string>

#include "app/audio_format.h"
#include "codecs/media_layer.h"

struct FileEntry;

// The format code of a stream subtype; None for codecs the list has no badge
// for (floating-point PCM, Vorbis in another container, unknown codecs).
AudioFormat FormatOfSubtype(std::optional<media::Subtype> subtype);

// The badge text of a codec outside the format table: FFmpeg's short name up
// to its first '_', at most five letters, upper-case ("adpcm_ms" -> "ADPCM").
std::string ShortCodecName(const std::string& codec);

// Always writes bitRateMode, duration, bitRate (the audio data's, without
// tags or pictures), format (WAV for any WAV container, OGG for any Vorbis
// stream) and codecName (for a format outside the table); sampleRate,
// bitsPerSample, fileSize and channels too unless the stream is FLAC (then the
// FLAC header reader's values and the file length stay). Returns true when
// the media layer could open the file as audio; the values gathered up to a
// failure are stored either way.
bool ProbeWithMediaLayer(FileEntry& entry);

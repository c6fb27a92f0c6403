#pragma once
// The Ogg Vorbis decoder: an Ogg Vorbis file, chained or not, into a WAV file
// of 16-bit samples behind the 44-byte header.

#include <cmath>
#include <cstdint>
#include <filesystem>

#include "codecs/ogg_codec_job.h"

// Decodes `sourcePath` into `wavPath`, stream after stream. Sends
// kCodecProgress after every read and kCodecFailed with the code on a failure.
// A later stream of another rate or channel count is not decoded: the WAV
// keeps the streams before it and says so in job.message. A damaged page is
// skipped with a note in job.message. A cancellation ends decoding at once
// with a complete WAV of what was decoded.
// True when the file was processed (also after a cancellation); false on a
// failure, with the text in job.message and the WAV as far as it was written.
bool DecodeOggToWav(OggCodecJob& job, const std::filesystem::path& sourcePath,
                    const std::filesystem::path& wavPath, const CodecCallback& callback);

// One decoded sample as 16-bit PCM: floor(sample × 32767 + 0.5) in single
// precision, so ±1.0 gives ±32767; values beyond are limited to -32768..32767.
// Written without std::floor, which is a library call per sample on baseline x86-64.
inline int16_t VorbisSampleToPcm16(float sample) {
  const float value = sample * 32767.0f + 0.5f;
  if (!(value > -32768.0f)) return std::isnan(value) ? 0 : -32768;
  if (value >= 32767.0f) return 32767;
  int whole = static_cast<int>(value);             // toward zero ...
  if (static_cast<float>(whole) > value) --whole;  // ... then down for negatives
  return static_cast<int16_t>(whole);
}

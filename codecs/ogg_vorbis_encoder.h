#pragma once
// The Ogg Vorbis encoder: a WAV file into an Ogg Vorbis file, variable bit
// rate by quality, with libvorbisenc and libogg.

#include <filesystem>
#include <string>

#include "codecs/ogg_codec_job.h"

class WavFollower;

// The worker always asks for a stereo stream.
inline constexpr int kOggOutputChannels = 2;
// The library's best quality; anything above is taken as this.
inline constexpr float kOggMaxQuality = 1.0f;

// Encodes the WAV file at `inputPath` (8-, 16-, 24- or 32-bit integer PCM or
// 32/64-bit float, mono or stereo, chunks anywhere, extensible format allowed)
// into `outputPath` with `outputChannels` (1 or 2) channels, the given quality
// (0.1..1.0) and, when `title` is not empty, a single comment TITLE=`title`. Sends kCodecStarted, then
// kCodecProgress after the header, after every block of up to 1024 frames and at the end, then
// kCodecFinished, or kCodecFailed with the code.
// True on a normal end and on a cancellation (the output then holds the pages
// written so far); false on a failure, with the text in job.message.
bool EncodeWavToOgg(OggCodecJob& job, const std::filesystem::path& inputPath,
                    const std::filesystem::path& outputPath, int outputChannels, float quality,
                    const std::string& title, const CodecCallback& callback);

// The same for a WAV file that a first stage is still writing: reads behind
// the writer through `input` (not yet opened) and stops when the writer
// fails. `expectedSeconds` is the length the audio is expected to have, for
// the percentages only.
bool EncodeFollowedWavToOgg(OggCodecJob& job, WavFollower& input, double expectedSeconds,
                            const std::filesystem::path& outputPath, int outputChannels, float quality,
                            const CodecCallback& callback);

#pragma once
// Real source files of every kind the probe meets, made with the real
// encoders: WAV directly, FLAC, MP3, AAC and ALAC through the media layer's
// sink writer (Opus too), Ogg Vorbis through libvorbis (the program's own encoder).

#include <cstdint>
#include <filesystem>
#include <string>

namespace fixture {

enum class SourceKind { Wav, Wav96k24, Flac, Mp3, Aac, Alac, Ogg, Opus };

// The extension a file of this kind normally has ("wav", "m4a", ...).
std::string SourceExtension(SourceKind kind);

// Writes `seconds` of a stereo sine as `kind` to `path` (44100 Hz 16-bit
// source, except Wav96k24). The path's own extension is not looked at, but
// the media layer's writer needs the usual one: other names are made beside
// and renamed. Opus is written at its own 48000 Hz. False with `error` set when any step fails.
bool MakeSource(SourceKind kind, const std::filesystem::path& path, double seconds,
                std::string* error = nullptr);

}  // namespace fixture

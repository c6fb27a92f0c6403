#pragma once
// A plain gain on the samples of an intermediate WAV file, in place: what
// normalising does between the two stages of a row. No limiter and no
// compression: the caller chooses a gain that keeps the peak in range, and
// a sample that would pass full scale anyway is clipped, never wrapped.

#include <filesystem>
#include <string>

// Multiplies every sample of the WAV file at `path` by `factor` (integer PCM
// of 8 to 32 bits, or float). False with `reason` set when the file cannot be
// read or written or holds another sample format.
bool ScaleWavSamples(const std::filesystem::path& path, double factor, std::string& reason);

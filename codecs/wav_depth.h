#pragma once
// The WAV target's sample format when the user picks one: 16 or 24-bit
// integers or 32-bit float, instead of the source's own width. Narrowing
// adds triangular (TPDF) dither of one step of the narrower width, so the
// rounding error is noise rather than distortion that follows the signal;
// where narrowing loses nothing there is no dither.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr uint16_t kWavFloatBits = 32;

// Converts interleaved integer samples of `fromBits` (16 or 24, values
// sign-extended) to the bytes of a WAV data chunk of `toBits` (16, 24, or
// 32 for float). `ditherState` carries the noise generator between blocks;
// any non-zero start works.
std::vector<uint8_t> ConvertPcmDepth(const std::vector<int32_t>& samples, uint16_t fromBits, uint16_t toBits,
                                     uint32_t& ditherState);

// 24-bit values whose low byte is zero as the 16-bit samples they hold,
// without dither.
std::vector<uint8_t> NarrowExactly(const std::vector<int32_t>& samples);

// Writes `output` as a WAV file of `toBits` from the intermediate WAV file
// `input`. Narrowing is dithered only when it loses bits: a 24-bit file whose
// every sample fits in 16 bits (16-bit audio stored wider, digital silence)
// is written exactly. False with `reason` when reading or writing fails.
bool WriteWavWithDepth(const std::filesystem::path& input, const std::filesystem::path& output, uint16_t toBits,
                       std::string& reason);

#pragma once
// DSD files written by the tests themselves (FFmpeg reads DSD but cannot
// write it): a stereo 1 kHz sine at half scale through a first-order
// sigma-delta modulator at the DSD64 rate, stored as DSF (blocks of 4096
// bytes per channel, least significant bit first) or DSDIFF (channels
// interleaved byte by byte, most significant bit first).

#include <cstdint>
#include <filesystem>

namespace fixture {

inline constexpr uint32_t kDsd64Rate = 2822400;

enum class DsdContainer { Dsf, Dff };

// `samples` one-bit samples per channel (any count; the last block or byte
// is padded as each format has it). False when the file cannot be written.
bool WriteDsd(const std::filesystem::path& path, DsdContainer container, uint64_t samples);

}  // namespace fixture

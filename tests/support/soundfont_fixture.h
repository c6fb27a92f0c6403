#pragma once
// A tiny SoundFont 2 file the tests write themselves, so no download is needed:
// one looped sine sample, one instrument covering every key, played by
// program 0 of bank 0 and by the drum kit (bank 128).

#include <cstdint>
#include <filesystem>
#include <vector>

namespace fixture::sf2 {

inline constexpr uint32_t kSampleRate = 44100;
inline constexpr uint32_t kCycleFrames = 100;  // one sine cycle: 441 Hz at 44100 Hz
inline constexpr uint8_t kRootKey = 69;        // A4, close enough to 441 Hz

// The whole RIFF "sfbk" file.
std::vector<uint8_t> Build();

bool Write(const std::filesystem::path& path);

}  // namespace fixture::sf2

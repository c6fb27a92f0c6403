#pragma once
// Finds the header LAME and other encoders put into the first MP3 frame: a
// "Xing" or "VBRI" header marks a variable-bit-rate file, an "Info" header a
// constant-bit-rate one. Internal to the media layer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace media::detail {

enum class Mp3VbrHeader { None, Xing, Info, Vbri };

// The header in the first MPEG audio frame of `bytes` (the start of a file,
// an ID3v2 tag allowed); None when the first frame has none, nullopt when no
// frame was found.
std::optional<Mp3VbrHeader> FindMp3VbrHeader(const std::vector<uint8_t>& bytes);

// The same for a file, reading only its start.
std::optional<Mp3VbrHeader> FindMp3VbrHeader(const std::filesystem::path& path);

}  // namespace media::detail

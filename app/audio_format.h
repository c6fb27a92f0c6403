#pragma once
// The table of audio formats the whole program speaks in: a source's detected
// type, the chosen target, the badge of a row and the output extension.

#include <array>
#include <cstdint>
#include <string_view>

enum class AudioFormat : uint16_t {
  None = 0,
  Aac = 1,
  Alac = 2,
  Cda = 3,
  Flac = 4,
  Midi = 5,
  Mp3 = 6,
  Ogg = 7,
  Wav = 8,
  Wma = 9,
  Opus = 10,
  WavPack = 11,
  Aiff = 12,
};

inline constexpr int kAudioFormatCount = 13;

// String-table numbers of the target names (texts live in resources/ and here).
struct AudioFormatInfo {
  AudioFormat code;
  std::string_view shortName;   // the text of the badge
  std::string_view targetText;  // the text in the target list; empty when never a target
  int targetTextId;             // string-table number of targetText, 0 when none
  std::string_view extension;   // without the dot; empty when never an output
};

const AudioFormatInfo& FormatInfo(AudioFormat code);

// Codes outside 0..12 (a hand-edited settings file) map to None.
AudioFormat AudioFormatFromCode(int code);

// The output extension without the dot ("m4a", "flac", ...); empty for
// formats that are never a target.
std::string_view OutputExtension(AudioFormat code);

constexpr int ToInt(AudioFormat f) { return static_cast<int>(f); }

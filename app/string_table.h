#pragma once
// The program's own texts by their string-table numbers.

#include <string>

namespace strings {
inline constexpr int kAboutMenu = 101;
inline constexpr int kTargetAac = 102;
inline constexpr int kTargetAlac = 103;
inline constexpr int kTargetFlac = 104;
inline constexpr int kTargetMp3 = 105;
inline constexpr int kTargetOgg = 106;
inline constexpr int kTargetWav = 107;
inline constexpr int kTargetWma = 108;
inline constexpr int kSoundFontFilter = 109;
inline constexpr int kSelectSoundFont = 111;
inline constexpr int kNoSoundFontLoaded = 112;
inline constexpr int kConvert = 115;
inline constexpr int kCancel = 116;
inline constexpr int kBitRate = 117;
inline constexpr int kQuality = 118;
inline constexpr int kTargetOpus = 119;
inline constexpr int kTargetWavPack = 120;
inline constexpr int kTargetAiff = 121;
}  // namespace strings

// The context of the texts in the dialog's translations.
inline constexpr const char* kStringTableContext = "strings";

// The text of a string-table entry; empty for an unknown number.
std::string LoadString(int id);

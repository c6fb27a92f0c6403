#include "app/string_table.h"

#include <map>

std::string LoadString(int id) {
  static const std::map<int, std::string> kTable = {
      {strings::kAboutMenu, "&About Zentavo Audio Converter..."},
      {strings::kTargetAac, "AAC - Advanced Audio Codec"},
      {strings::kTargetAlac, "ALAC - Advanced Lossless Audio Codec"},
      {strings::kTargetFlac, "FLAC - Free Lossless Audio Codec"},
      {strings::kTargetMp3, "MP3 - Mpeg-2 Audio Layer III"},
      {strings::kTargetOgg, "OGG - Ogg Vorbis"},
      {strings::kTargetWav, "WAV - Waveform Audio"},
      {strings::kTargetWma, "WMA - Windows Media Audio"},
      {strings::kSoundFontFilter, "Soundfont"},
      {strings::kSelectSoundFont, "Select soundfont"},
      {strings::kNoSoundFontLoaded, "No soundfont loaded"},
      {strings::kConvert, "Convert"},
      {strings::kCancel, "Cancel"},
      {strings::kBitRate, "Bit rate"},
      {strings::kQuality, "Quality"},
      {strings::kTargetOpus, "OPUS - Opus Interactive Audio Codec"},
      {strings::kTargetWavPack, "WV - WavPack"},
      {strings::kTargetAiff, "AIFF - Audio Interchange File Format"},
  };
  const auto it = kTable.find(id);
  return it == kTable.end() ? std::string() : it->second;
}

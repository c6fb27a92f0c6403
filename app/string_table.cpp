#include "app/string_table.h"

#include <map>

#include <QtGlobal>

std::string LoadString(int id) {
  // English here; the dialog translates them where it shows them.
  static const std::map<int, std::string> kTable = {
      {strings::kAboutMenu, QT_TRANSLATE_NOOP("strings", "&About Zentavo Audio Converter...")},
      {strings::kTargetAac, QT_TRANSLATE_NOOP("strings", "AAC - Advanced Audio Codec")},
      {strings::kTargetAlac, QT_TRANSLATE_NOOP("strings", "ALAC - Advanced Lossless Audio Codec")},
      {strings::kTargetFlac, QT_TRANSLATE_NOOP("strings", "FLAC - Free Lossless Audio Codec")},
      {strings::kTargetMp3, QT_TRANSLATE_NOOP("strings", "MP3 - Mpeg-2 Audio Layer III")},
      {strings::kTargetOgg, QT_TRANSLATE_NOOP("strings", "OGG - Ogg Vorbis")},
      {strings::kTargetWav, QT_TRANSLATE_NOOP("strings", "WAV - Waveform Audio")},
      {strings::kTargetWma, QT_TRANSLATE_NOOP("strings", "WMA - Windows Media Audio")},
      {strings::kSoundFontFilter, QT_TRANSLATE_NOOP("strings", "Soundfont")},
      {strings::kSelectSoundFont, QT_TRANSLATE_NOOP("strings", "Select soundfont")},
      {strings::kNoSoundFontLoaded, QT_TRANSLATE_NOOP("strings", "No soundfont loaded")},
      {strings::kConvert, QT_TRANSLATE_NOOP("strings", "Convert")},
      {strings::kCancel, QT_TRANSLATE_NOOP("strings", "Cancel")},
      {strings::kBitRate, QT_TRANSLATE_NOOP("strings", "Bit rate")},
      {strings::kQuality, QT_TRANSLATE_NOOP("strings", "Quality")},
      {strings::kTargetOpus, QT_TRANSLATE_NOOP("strings", "OPUS - Opus Interactive Audio Codec")},
      {strings::kTargetWavPack, QT_TRANSLATE_NOOP("strings", "WV - WavPack")},
      {strings::kTargetAiff, QT_TRANSLATE_NOOP("strings", "AIFF - Audio Interchange File Format")},
  };
  const auto it = kTable.find(id);
  return it == kTable.end() ? std::string() : it->second;
}

#include "app/audio_format.h"

namespace {

constexpr std::array<AudioFormatInfo, kAudioFormatCount> kFormats{{
    {AudioFormat::None, "", "", 0, ""},
    {AudioFormat::Aac, "AAC", "AAC - Advanced Audio Codec", 102, "m4a"},
    {AudioFormat::Alac, "ALAC", "ALAC - Advanced Lossless Audio Codec", 103, "m4a"},
    {AudioFormat::Cda, "CDA", "", 0, ""},
    {AudioFormat::Flac, "FLAC", "FLAC - Free Lossless Audio Codec", 104, "flac"},
    {AudioFormat::Midi, "MIDI", "", 0, ""},
    {AudioFormat::Mp3, "MP3", "MP3 - Mpeg-2 Audio Layer III", 105, "mp3"},
    {AudioFormat::Ogg, "OGG", "OGG - Ogg Vorbis", 106, "ogg"},
    {AudioFormat::Wav, "WAV", "WAV - Waveform Audio", 107, "wav"},
    {AudioFormat::Wma, "WMA", "WMA - Windows Media Audio", 108, "wma"},
    {AudioFormat::Opus, "OPUS", "OPUS - Opus Interactive Audio Codec", 119, "opus"},
    {AudioFormat::WavPack, "WV", "WV - WavPack", 120, "wv"},
    {AudioFormat::Aiff, "AIFF", "AIFF - Audio Interchange File Format", 121, "aiff"},
}};

}  // namespace

const AudioFormatInfo& FormatInfo(AudioFormat code) {
  int index = static_cast<int>(code);
  if (index < 0 || index >= kAudioFormatCount) index = 0;
  return kFormats[static_cast<size_t>(index)];
}

AudioFormat AudioFormatFromCode(int code) {
  if (code < 0 || code >= kAudioFormatCount) return AudioFormat::None;
  return static_cast<AudioFormat>(code);
}

std::string_view OutputExtension(AudioFormat code) { return FormatInfo(code).extension; }

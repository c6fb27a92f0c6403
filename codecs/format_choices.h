#pragma once
// Which targets this machine offers and what the encoder-setting controls show
// for each: the rules only, as values the dialog binds to its widgets.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/audio_format.h"
#include "app/settings.h"
#include "codecs/media_layer.h"

// The encoders' output types; false when the encoder does not exist. The
// default asks the media layer; tests hand in their own lists.
using OutputTypeLister = std::function<bool(media::Subtype, std::vector<media::MediaType>&)>;
OutputTypeLister MediaLayerOutputTypes();

inline constexpr int kBitRateSlots = 32;
using BitRateList = std::array<uint16_t, kBitRateSlots>;  // kbps, 0 ends the list

// What this machine can write: the targets it offers and the bit rates of
// each encoder. Probed once at start-up, then only read.
struct EncoderCatalogue {
  std::array<bool, kAudioFormatCount> available{};
  std::array<BitRateList, kAudioFormatCount> bitRates{};

  bool Offers(AudioFormat code) const { return available[static_cast<size_t>(ToInt(code))]; }
  const BitRateList& BitRates(AudioFormat code) const { return bitRates[static_cast<size_t>(ToInt(code))]; }
};

// Asks every encoder; Ogg Vorbis and WAV are always offered, WMA never.
EncoderCatalogue ProbeEncoderCatalogue(const OutputTypeLister& lister = MediaLayerOutputTypes());

// The encoder subtype of a target code; nullopt for codes no encoder makes.
std::optional<media::Subtype> EncoderSubtype(AudioFormat code);

// Whether the encoder exists; adds its 44100 Hz stereo bit rates (48000 Hz
// for Opus; kbps, in catalogue order, each once) to `choices`.
bool ProbeEncoder(AudioFormat code, BitRateList& choices, const OutputTypeLister& lister);

// The bit rates (kbps) the AAC or MP3 encoder offers at 44100 Hz stereo, in
// catalogue order; empty for other targets or a missing encoder.
std::vector<uint16_t> OfferedBitRates(AudioFormat code, const OutputTypeLister& lister);

// `kbps` when `offered` holds it; else the target's default when offered,
// else the first offered rate (a list without any gives `kbps` back).
uint16_t OfferedOrDefault(AudioFormat code, uint16_t kbps, const std::vector<uint16_t>& offered);

struct ComboItem {
  std::string text;
  uint16_t data = 0;  // format code, kbps or quality step
};

struct FormatCombo {
  std::vector<ComboItem> items;  // data: the AudioFormat code (also its badge)
  int selection = -1;
};

// The offered targets, selecting `exportFormat` or else the first item.
FormatCombo FillFormatCombo(const EncoderCatalogue& catalogue, uint16_t exportFormat);

struct RateControls {
  std::string label;             // "Bit rate" or "Quality"
  std::vector<ComboItem> items;  // data: kbps (AAC, MP3, OPUS), LAME's VBR step (MP3 with VBR) or quality step (OGG)
  int selection = -1;            // -1 when the list is empty
  bool listEnabled = false;
  bool sliderEnabled = false;
  bool vbrChecked = false;
  bool vbrEnabled = false;
  bool vbrVisible = false;  // the box is MP3's alone
};

// Stores the chosen target in `settings` and says what the encoder-setting
// controls show.
RateControls OnFormatChange(const EncoderCatalogue& catalogue, Settings& settings, uint16_t selectedFormat);
// Stores the rate or quality of the current target.
void OnBitRateChange(Settings& settings, uint16_t itemData);
// Stores the box; the rate list then changes between constant rates and VBR
// steps, so the caller asks OnFormatChange again.
void OnVbrClick(Settings& settings, bool checked);

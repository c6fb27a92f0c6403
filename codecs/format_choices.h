#pragma once
// Which targets this machine offers and what the encoder-setting controls show
// for each: the rules only, as values the dialog binds to its widgets.

#include <functional>
#include <string>
#include <vector>

#include "app/audio_format.h"
#include "app/converter_context.h"
#include "codecs/media_layer.h"

// The encoders' output types; false when the encoder does not exist. The
// default asks the media layer; tests hand in their own lists.
using EncoderCatalogue = std::function<bool(media::Subtype, std::vector<media::MediaType>&)>;
EncoderCatalogue MediaLayerCatalogue();

// The encoder subtype of a target code; nullopt for codes no encoder makes.
std::optional<media::Subtype> EncoderSubtype(AudioFormat code);

// Whether the encoder exists; adds its 44100 Hz stereo bit rates (48000 Hz
// for Opus; kbps, in catalogue order, each once) to `choices`.
bool ProbeEncoder(AudioFormat code, BitRateList& choices, const EncoderCatalogue& catalogue);

// The bit rates (kbps) the AAC or MP3 encoder offers at 44100 Hz stereo, in
// catalogue order; empty for other targets or a missing encoder.
std::vector<uint16_t> OfferedBitRates(AudioFormat code, const EncoderCatalogue& catalogue);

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

// Probes the encoders, raises formatAvailable and lists the offered targets,
// selecting exportFormat or else the first item.
FormatCombo FillFormatCombo(ConverterContext& context, const EncoderCatalogue& catalogue);

struct RateControls {
  std::string label;             // "Bit rate" or "Quality"
  std::vector<ComboItem> items;  // data: kbps (AAC, MP3, OPUS) or quality step (OGG)
  int selection = -1;            // -1 when the list is empty
  bool listEnabled = false;
  bool sliderEnabled = false;
  bool vbrChecked = false;
  bool vbrEnabled = false;
};

// Stores the chosen target and says what the encoder-setting controls show.
RateControls OnFormatChange(ConverterContext& context, uint16_t selectedFormat);
// Stores the rate or quality of the current target.
void OnBitRateChange(ConverterContext& context, uint16_t itemData);
void OnVbrClick(ConverterContext& context, bool checked);

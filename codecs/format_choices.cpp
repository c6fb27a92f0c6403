/*
 * Probes the encoders once into an EncoderCatalogue, then derives from it and the Settings what
 * the target and rate controls show. A chosen target goes through OnFormatChange, which stores it,
 * corrects out-of-range values for the list it fills and returns the control state. A later pick
 * in that list goes to OnBitRateChange, which relies on the stored target to know which field the
 * number belongs to. Bit rate lists are fixed arrays ended by a zero, so readers stop at the first
 * zero or ignore it.
 */
#include "codecs/format_choices.h"

#include <algorithm>
#include <array>

#include "app/string_table.h"
#include "codecs/encoder_choices.h"

namespace {

// The encoders' rates are offered for this format only; Opus always runs at
// its own 48000 Hz.
constexpr uint32_t kChoiceSampleRate = 44100;
constexpr uint32_t kOpusChoiceSampleRate = 48000;
constexpr uint32_t kChoiceChannels = 2;
constexpr uint16_t kOggQualitySteps = 10;

// Keeps the order of arrival and skips duplicates. The list must start zeroed, since a zero marks
// a free slot; a rate of 0 matches that slot and adds nothing, and once all slots are taken
// further rates are dropped.
void AddChoice(BitRateList& choices, uint16_t kbps) {
  for (uint16_t& slot : choices) {
    if (slot == kbps) return;
    if (slot == 0) {
      slot = kbps;
      return;
    }
  }
}

}  // namespace

OutputTypeLister MediaLayerOutputTypes() {
  return [](media::Subtype subtype, std::vector<media::MediaType>& types) {
    return media::AvailableOutputTypes(subtype, types);
  };
}

std::optional<media::Subtype> EncoderSubtype(AudioFormat code) {
  switch (code) {
    case AudioFormat::Aac: return media::Subtype::Aac;
    case AudioFormat::Alac: return media::Subtype::Alac;
    case AudioFormat::Flac: return media::Subtype::Flac;
    case AudioFormat::Mp3: return media::Subtype::Mp3;
    case AudioFormat::Opus: return media::Subtype::Opus;
    case AudioFormat::WavPack: return media::Subtype::WavPack;
    case AudioFormat::Aiff: return media::Subtype::AiffPcm;
    default: return std::nullopt;
  }
}

bool ProbeEncoder(AudioFormat code, BitRateList& choices, const OutputTypeLister& lister) {
  const auto subtype = EncoderSubtype(code);
  // Ogg and WAV have no subtype here, so probing them reports false; ProbeEncoderCatalogue marks
  // them available itself.
  if (!subtype) return false;
  std::vector<media::MediaType> types;
  if (!lister(*subtype, types)) return false;
  const uint32_t choiceRate = code == AudioFormat::Opus ? kOpusChoiceSampleRate : kChoiceSampleRate;
  for (const media::MediaType& type : types) {
    if (type.majorType != media::MajorType::Audio || type.subtype != *subtype) continue;
    using media::Attribute;
    if (type.Value(Attribute::SamplesPerSecond) != choiceRate ||
        type.Value(Attribute::NumChannels) != kChoiceChannels)
      continue;
    // Bytes per second to kbps, rounded down: 24000 * 8 / 1000 = 192.
    const uint32_t kbps = type.Value(Attribute::AvgBytesPerSecond) * 8 / 1000;
    AddChoice(choices, static_cast<uint16_t>(kbps));
  }
  // True says that the encoder exists, not that a rate was found: with no type matching the rate
  // and channel count, `choices` stays as it was.
  return true;
}

std::vector<uint16_t> OfferedBitRates(AudioFormat code, const OutputTypeLister& lister) {
  BitRateList choices{};
  std::vector<uint16_t> offered;
  if (code != AudioFormat::Aac && code != AudioFormat::Mp3) return offered;
  if (!ProbeEncoder(code, choices, lister)) return offered;
  for (uint16_t kbps : choices) {
    // The first zero ends the filled part, so the result carries no padding, unlike the raw
    // BitRateList.
    if (kbps == 0) break;
    offered.push_back(kbps);
  }
  return offered;
}

uint16_t OfferedOrDefault(AudioFormat code, uint16_t kbps, const std::vector<uint16_t>& offered) {
  const auto has = [&](uint16_t value) {
    // Zero is rejected because FillBitRates passes the whole array, whose unused slots would
    // otherwise make a stored 0 look offered.
    return value != 0 && std::find(offered.begin(), offered.end(), value) != offered.end();
  };
  if (has(kbps)) return kbps;
  const uint16_t fallback = code == AudioFormat::Aac ? kDefaultAacBitRate : kDefaultMp3BitRate;
  if (has(fallback)) return fallback;
  // A padded list is never empty, so its first slot is checked too: a zero there means that no
  // rate is offered, and `kbps` comes back unchanged.
  return !offered.empty() && offered.front() != 0 ? offered.front() : kbps;
}

EncoderCatalogue ProbeEncoderCatalogue(const OutputTypeLister& lister) {
  EncoderCatalogue catalogue;
  for (AudioFormat code :
       {AudioFormat::Alac, AudioFormat::Aac, AudioFormat::Flac, AudioFormat::Mp3, AudioFormat::Opus,
        AudioFormat::WavPack, AudioFormat::Aiff}) {
    const auto index = static_cast<size_t>(ToInt(code));
    catalogue.available[index] = ProbeEncoder(code, catalogue.bitRates[index], lister);
  }
  catalogue.available[ToInt(AudioFormat::Ogg)] = true;
  catalogue.available[ToInt(AudioFormat::Wav)] = true;
  // WMA has a name and a badge, but no encoder: it is never offered.
  return catalogue;
}

FormatCombo FillFormatCombo(const EncoderCatalogue& catalogue, uint16_t exportFormat) {
  FormatCombo combo;
  for (AudioFormat code : {AudioFormat::Aac, AudioFormat::Aiff, AudioFormat::Alac, AudioFormat::Flac,
                           AudioFormat::Mp3, AudioFormat::Ogg, AudioFormat::Opus, AudioFormat::Wav,
                           AudioFormat::WavPack}) {
    if (!catalogue.Offers(code)) continue;
    const uint16_t data = static_cast<uint16_t>(ToInt(code));
    // Taken before the push, the size is the row this item is about to get.
    if (data == exportFormat) combo.selection = static_cast<int>(combo.items.size());
    combo.items.push_back({LoadString(FormatInfo(code).targetTextId), data});
  }
  // Reached when the stored target is not offered. Only the selection changes; `exportFormat` was
  // passed by value, so the settings still hold the old code until OnFormatChange is called.
  if (combo.selection < 0 && !combo.items.empty()) combo.selection = 0;
  return combo;
}

namespace {

// The rate list of AAC, MP3 and Opus. A stored AAC or MP3 rate the encoder
// does not offer (a hand-edited settings.ini) falls back to the default, as
// a stored target does.
int FillBitRates(const BitRateList& offered, AudioFormat code, Settings& settings, RateControls& controls) {
  if (code == AudioFormat::Aac || code == AudioFormat::Mp3) {
    // A reference, so the corrected rate is written back to the settings and agrees with the row
    // selected below.
    uint16_t& kept = code == AudioFormat::Aac ? settings.aacBitRate : settings.mp3BitRate;
    kept = OfferedOrDefault(code, kept, std::vector<uint16_t>(offered.begin(), offered.end()));
  }
  const uint16_t stored = code == AudioFormat::Aac   ? settings.aacBitRate
                          : code == AudioFormat::Mp3 ? settings.mp3BitRate
                                                     : settings.opusBitRate;
  int selection = 0;
  for (uint16_t kbps : offered) {
    if (kbps == 0) break;
    if (kbps == stored) selection = static_cast<int>(controls.items.size());
    controls.items.push_back({std::to_string(kbps) + " kbps", kbps});
  }
  return selection;
}

// MP3 with the VBR box ticked: LAME's steps, best first.
int FillMp3VbrSteps(Settings& settings, RateControls& controls) {
  if (settings.mp3VbrStep > kMaxMp3VbrStep) settings.mp3VbrStep = kDefaultMp3VbrStep;
  for (uint16_t step = 0; step <= kMaxMp3VbrStep; ++step) controls.items.push_back({Mp3VbrStepText(step), step});
  // Rows start at V0, so the step is also its row number.
  return settings.mp3VbrStep;
}

int FillOggQualities(Settings& settings, RateControls& controls) {
  if (settings.oggQuality < 1 || settings.oggQuality > kOggQualitySteps) settings.oggQuality = kDefaultOggQuality;
  for (uint16_t step = 1; step <= kOggQualitySteps; ++step)
    controls.items.push_back({std::to_string(step * 10) + "%", step});
  // Steps start at 1 but rows at 0: quality 5 shows as "50%" in row 4.
  return settings.oggQuality - 1;
}

}  // namespace

RateControls OnFormatChange(const EncoderCatalogue& catalogue, Settings& settings, uint16_t selectedFormat) {
  // OnBitRateChange reads this field to route the next pick, so it has to be stored whenever the
  // target changes.
  settings.exportFormat = selectedFormat;
  const AudioFormat code = AudioFormatFromCode(selectedFormat);

  RateControls controls;
  if (code == AudioFormat::Mp3) {
    controls.vbrChecked = settings.mp3Vbr;
    controls.vbrEnabled = controls.vbrVisible = true;
  } else {
    // For other targets the box stays disabled and hidden; just its tick is set, on for all but
    // WAV.
    controls.vbrChecked = code != AudioFormat::Wav;
  }
  controls.label = LoadString(code == AudioFormat::Ogg ? strings::kQuality : strings::kBitRate);

  int selection = 0;
  // VBR steps come from a fixed table, not the catalogue, so Offers() is what keeps them from
  // appearing without an encoder. In that case the next branch runs and finds no rates in a probed
  // catalogue, leaving the list empty.
  if (code == AudioFormat::Mp3 && settings.mp3Vbr && catalogue.Offers(code)) {
    controls.listEnabled = controls.sliderEnabled = true;
    selection = FillMp3VbrSteps(settings, controls);
  } else if (code == AudioFormat::Aac || code == AudioFormat::Mp3 || code == AudioFormat::Opus) {
    controls.listEnabled = controls.sliderEnabled = true;
    selection = FillBitRates(catalogue.BitRates(code), code, settings, controls);
  } else if (code == AudioFormat::Ogg) {
    controls.listEnabled = controls.sliderEnabled = true;
    selection = FillOggQualities(settings, controls);
  }
  // Targets without a rate list, such as FLAC or WAV, end here with -1, as does an encoder that
  // listed no rates.
  controls.selection = controls.items.empty() ? -1 : selection;
  return controls;
}

void OnBitRateChange(Settings& settings, uint16_t itemData) {
  switch (AudioFormatFromCode(settings.exportFormat)) {
    case AudioFormat::Aac: settings.aacBitRate = itemData; break;
    // The same number means a step or kbps depending on the box: 2 is V2 with VBR on but would be
    // stored as 2 kbps with it off. The list must therefore have been filled under the current
    // `mp3Vbr`.
    case AudioFormat::Mp3: (settings.mp3Vbr ? settings.mp3VbrStep : settings.mp3BitRate) = itemData; break;
    case AudioFormat::Ogg: settings.oggQuality = itemData; break;
    case AudioFormat::Opus: settings.opusBitRate = itemData; break;
    default: break;
  }
}

// The constant rate and the VBR step live in separate fields, so switching the box back and forth
// loses neither.
void OnVbrClick(Settings& settings, bool checked) { settings.mp3Vbr = checked; }

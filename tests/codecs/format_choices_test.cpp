/*
 * Checks which export formats are offered, which rates, steps or qualities go with each, and which
 * stored setting a choice changes. A made-up lister stands in for the installed encoders, so the
 * results do not depend on the machine. FillFormatCombo probes it into the dialog's catalogue,
 * which OnFormatChange then reads together with the settings, so filling has to come first.
 * OnFormatChange also stores the chosen format, and OnBitRateChange goes by that stored format to
 * find the setting to write. A test that skips a step therefore works on the previous format.
 */
#include "codecs/format_choices.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using media::Attribute;
using media::MediaType;
using media::Subtype;

// Media types carry bytes per second, not kilobits: 192 kbps is stored as 24000. The major type
// keeps its default, which the probe accepts as audio.
MediaType Type(Subtype subtype, uint32_t rate, uint32_t channels, uint32_t kbps, uint32_t bits = 16) {
  MediaType t;
  t.subtype = subtype;
  t.SetUInt32(Attribute::SamplesPerSecond, rate);
  t.SetUInt32(Attribute::NumChannels, channels);
  t.SetUInt32(Attribute::AvgBytesPerSecond, kbps * 1000 / 8);
  t.SetUInt32(Attribute::BitsPerSample, bits);
  return t;
}

// Output types the test controls: encoders missing from the map do not exist.
OutputTypeLister Catalogue(std::map<Subtype, std::vector<MediaType>> encoders) {
  // The map is captured by copy, so the lister outlives the argument it was made from. False means
  // that there is no such encoder; true with an empty list means that there is one without any
  // types, and the tests rely on the difference.
  return [encoders](Subtype subtype, std::vector<MediaType>& types) {
    const auto it = encoders.find(subtype);
    if (it == encoders.end()) return false;
    types = it->second;
    return true;
  };
}

// What the dialog holds: its settings (a new user's) and the catalogue
// probed when it starts.
struct Dialog {
  // A new user's settings have FLAC as the format and the MP3 box ticked, and some tests count on
  // both.
  Settings settings = DefaultSettings("/music");
  EncoderCatalogue catalogue;
};

// These wrappers shorten the calls to the functions under test. The leading :: names the global
// function and not the wrapper of the same name.
FormatCombo FillFormatCombo(Dialog& dialog, const OutputTypeLister& lister) {
  dialog.catalogue = ProbeEncoderCatalogue(lister);
  return ::FillFormatCombo(dialog.catalogue, dialog.settings.exportFormat);
}
RateControls OnFormatChange(Dialog& dialog, uint16_t format) {
  return ::OnFormatChange(dialog.catalogue, dialog.settings, format);
}
void OnBitRateChange(Dialog& dialog, uint16_t data) { ::OnBitRateChange(dialog.settings, data); }
void OnVbrClick(Dialog& dialog, bool checked) { ::OnVbrClick(dialog.settings, checked); }

// A BitRateList has a fixed number of slots and a zero marks the end of the used ones. A full list
// has no zero, so the loop then ends with the slots.
std::vector<uint16_t> Rates(const BitRateList& list) {
  std::vector<uint16_t> out;
  for (uint16_t v : list) {
    if (v == 0) break;
    out.push_back(v);
  }
  return out;
}

std::vector<std::string> Texts(const std::vector<ComboItem>& items) {
  std::vector<std::string> out;
  for (const ComboItem& item : items) out.push_back(item.text);
  return out;
}

TEST(ProbeEncoder, KeepsDistinct44100StereoRatesInCatalogueOrder) {
  // Matches in all but its major type, and its rate of 999 would stand out if it were let through.
  MediaType video = Type(Subtype::Mp3, 44100, 2, 999);
  video.majorType = media::MajorType::Unknown;
  const auto catalogue = Catalogue({{Subtype::Mp3,
                                     {Type(Subtype::Mp3, 44100, 2, 192), Type(Subtype::Mp3, 44100, 1, 96),
                                      Type(Subtype::Mp3, 48000, 2, 256), Type(Subtype::Mp3, 44100, 2, 128),
                                      Type(Subtype::Mp3, 44100, 2, 192), Type(Subtype::Aac, 44100, 2, 64),
                                      video}}});
  BitRateList list{};
  EXPECT_TRUE(ProbeEncoder(AudioFormat::Mp3, list, catalogue));
  // Of the seven types two remain: mono, 48000 Hz, the repeated 192, the AAC subtype and the type
  // that is not audio drop out. 192 stays before 128 because the order is the catalogue's, not a
  // sorted one.
  EXPECT_EQ(Rates(list), (std::vector<uint16_t>{192, 128}));

  BitRateList none{};
  EXPECT_FALSE(ProbeEncoder(AudioFormat::Aac, none, catalogue));  // no such encoder
  EXPECT_FALSE(ProbeEncoder(AudioFormat::Ogg, none, catalogue));  // not an encoder target
  EXPECT_TRUE(Rates(none).empty());
}

TEST(ProbeEncoder, FullListTakesNoMore) {
  std::vector<MediaType> types;
  // Offers 40 different rates, 8 to 320 in steps of 8, more than the list has slots. The first
  // ones are kept, so the last slot holds 8 times the number of slots.
  for (uint32_t kbps = 8; kbps < 8 + 40 * 8; kbps += 8) types.push_back(Type(Subtype::Aac, 44100, 2, kbps));
  BitRateList list{};
  EXPECT_TRUE(ProbeEncoder(AudioFormat::Aac, list, Catalogue({{Subtype::Aac, types}})));
  EXPECT_EQ(Rates(list).size(), static_cast<size_t>(kBitRateSlots));
  EXPECT_EQ(list.back(), 8 * kBitRateSlots);
}

// OGG and WAV need no encoder from the catalogue, so the list is never empty and there is a first
// entry to fall back on.
TEST(FillFormatCombo, NoEncodersOffersOnlyOggAndWav) {
  Dialog context;
  const FormatCombo combo = FillFormatCombo(context, Catalogue({}));
  EXPECT_EQ(Texts(combo.items), (std::vector<std::string>{"OGG - Ogg Vorbis", "WAV - Waveform Audio"}));
  EXPECT_EQ(combo.selection, 0);  // FLAC, the stored default, is not offered
  EXPECT_FALSE(context.catalogue.available[ToInt(AudioFormat::Wma)]);
}

TEST(FillFormatCombo, AllEncodersInTargetOrderSelectingStoredFormat) {
  Dialog context;
  context.settings.exportFormat = ToInt(AudioFormat::Mp3);
  // Empty type lists still count as encoders that exist, so these formats are listed although no
  // rate is known for them.
  const FormatCombo combo = FillFormatCombo(
      context, Catalogue({{Subtype::Aac, {}}, {Subtype::Alac, {}}, {Subtype::Flac, {}}, {Subtype::Mp3, {}}}));
  ASSERT_EQ(combo.items.size(), 6u);
  EXPECT_EQ(combo.items[0].data, ToInt(AudioFormat::Aac));
  EXPECT_EQ(combo.items[5].data, ToInt(AudioFormat::Wav));
  // Looks the selection up by its data, so the check holds wherever MP3 stands in the list.
  EXPECT_EQ(combo.items[static_cast<size_t>(combo.selection)].data, ToInt(AudioFormat::Mp3));
}

// Opus is listed only when its encoder exists, between OGG and WAV, with the
// rates of its own 48000 Hz stereo types and a rate stored apart from the others.
TEST(FillFormatCombo, OpusOnlyWithItsEncoderAndWithItsOwnRates) {
  Dialog without;
  EXPECT_EQ(Texts(FillFormatCombo(without, Catalogue({{Subtype::Mp3, {}}})).items),
            (std::vector<std::string>{"MP3 - Mpeg-2 Audio Layer III", "OGG - Ogg Vorbis", "WAV - Waveform Audio"}));
  EXPECT_FALSE(without.catalogue.available[ToInt(AudioFormat::Opus)]);

  Dialog context;
  context.settings.exportFormat = ToInt(AudioFormat::Opus);
  context.settings.opusBitRate = 96;
  // The type at 44100 Hz and the mono one must drop out, which leaves 64 and 96. The stored rate
  // of 96 is then the second item, index 1.
  const FormatCombo combo = FillFormatCombo(
      context, Catalogue({{Subtype::Opus,
                           {Type(Subtype::Opus, 48000, 2, 64), Type(Subtype::Opus, 48000, 2, 96),
                            Type(Subtype::Opus, 44100, 2, 320), Type(Subtype::Opus, 48000, 1, 48)}}}));
  EXPECT_EQ(Texts(combo.items), (std::vector<std::string>{"OGG - Ogg Vorbis", "OPUS - Opus Interactive Audio Codec",
                                                          "WAV - Waveform Audio"}));
  EXPECT_EQ(combo.selection, 1);

  const RateControls opus = OnFormatChange(context, ToInt(AudioFormat::Opus));
  EXPECT_EQ(opus.label, "Bit rate");
  EXPECT_EQ(Texts(opus.items), (std::vector<std::string>{"64 kbps", "96 kbps"}));
  EXPECT_EQ(opus.selection, 1);
  EXPECT_TRUE(opus.listEnabled);
  EXPECT_FALSE(opus.vbrEnabled);
  OnBitRateChange(context, 64);
  // The choice lands in the Opus setting alone; the AAC and MP3 rates keep their defaults.
  EXPECT_EQ(context.settings.opusBitRate, 64);
  EXPECT_EQ(context.settings.aacBitRate, kDefaultAacBitRate);
  EXPECT_EQ(context.settings.mp3BitRate, kDefaultMp3BitRate);
}

TEST(OnFormatChange, ControlsFollowTheTarget) {
  Dialog context;
  FillFormatCombo(context, Catalogue({{Subtype::Mp3, {Type(Subtype::Mp3, 44100, 2, 128),
                                                      Type(Subtype::Mp3, 44100, 2, 160)}},
                                      {Subtype::Aac, {Type(Subtype::Aac, 48000, 2, 128)}},
                                      {Subtype::Flac, {}}}));

  // Ogg Vorbis needs no probed rates: its list is ten fixed quality steps, with the stored default
  // shown as 50%.
  RateControls ogg = OnFormatChange(context, ToInt(AudioFormat::Ogg));
  EXPECT_EQ(ogg.label, "Quality");
  ASSERT_EQ(ogg.items.size(), 10u);
  EXPECT_EQ(ogg.items.front().text, "10%");
  EXPECT_EQ(ogg.items.back().text, "100%");
  EXPECT_EQ(ogg.items[static_cast<size_t>(ogg.selection)].text, "50%");
  EXPECT_TRUE(ogg.listEnabled);

  context.settings.mp3Vbr = false;
  RateControls mp3 = OnFormatChange(context, ToInt(AudioFormat::Mp3));
  EXPECT_EQ(Texts(mp3.items), (std::vector<std::string>{"128 kbps", "160 kbps"}));
  // The stored default of 160 is the second of the two rates offered.
  EXPECT_EQ(mp3.selection, 1);
  EXPECT_TRUE(mp3.vbrEnabled);
  EXPECT_FALSE(mp3.vbrChecked);
  EXPECT_EQ(mp3.label, "Bit rate");

  RateControls wav = OnFormatChange(context, ToInt(AudioFormat::Wav));
  EXPECT_FALSE(wav.listEnabled);
  EXPECT_TRUE(wav.items.empty());
  EXPECT_FALSE(wav.vbrChecked);
  // The format is stored even when, as with WAV, there is nothing to choose in the list.
  EXPECT_EQ(context.settings.exportFormat, ToInt(AudioFormat::Wav));

  context.settings.mp3Vbr = true;
  EXPECT_TRUE(OnFormatChange(context, ToInt(AudioFormat::Mp3)).vbrChecked);
  EXPECT_EQ(context.settings.mp3BitRate, 160);  // switching never changes the stored rates

  // An available encoder with no 44100 Hz stereo type: enabled, empty list.
  RateControls aac = OnFormatChange(context, ToInt(AudioFormat::Aac));
  // The encoder exists, so the list stays enabled. Its one type runs at 48000 Hz, which leaves
  // nothing to select, hence -1.
  EXPECT_TRUE(aac.listEnabled);
  EXPECT_TRUE(aac.items.empty());
  EXPECT_EQ(aac.selection, -1);

  RateControls flac = OnFormatChange(context, ToInt(AudioFormat::Flac));
  // The box is ticked for FLAC while the list is off. This is a fixed state and does not come from
  // the MP3 setting.
  EXPECT_TRUE(flac.vbrChecked);
  EXPECT_FALSE(flac.listEnabled);
}

// A hand-edited rate is never encoded: the default stands in when offered,
// else the first rate; a quality out of range becomes the default step.
TEST(OnFormatChange, StoredValueNotOfferedFallsBackToTheDefault) {
  Dialog context;
  FillFormatCombo(context, Catalogue({{Subtype::Aac, {Type(Subtype::Aac, 44100, 2, 96),
                                                      Type(Subtype::Aac, 44100, 2, 192)}},
                                      {Subtype::Mp3, {Type(Subtype::Mp3, 44100, 2, 128),
                                                      Type(Subtype::Mp3, 44100, 2, 160)}}}));
  // 100 is not among 96 and 192, so the first rate is selected. The replacement is also written
  // back, so the settings and the list agree afterwards.
  context.settings.aacBitRate = 100;
  const RateControls aac = OnFormatChange(context, ToInt(AudioFormat::Aac));
  EXPECT_EQ(aac.selection, 0);
  EXPECT_EQ(context.settings.aacBitRate, 96);
  // Here the default, 160, is offered as the second rate and wins over the first one, 128.
  context.settings.mp3BitRate = 330;
  context.settings.mp3Vbr = false;
  const RateControls mp3 = OnFormatChange(context, ToInt(AudioFormat::Mp3));
  EXPECT_EQ(context.settings.mp3BitRate, kDefaultMp3BitRate);
  EXPECT_EQ(mp3.items[static_cast<size_t>(mp3.selection)].data, kDefaultMp3BitRate);
  context.settings.oggQuality = 42;
  const RateControls ogg = OnFormatChange(context, ToInt(AudioFormat::Ogg));
  EXPECT_EQ(context.settings.oggQuality, kDefaultOggQuality);
  EXPECT_EQ(ogg.items[static_cast<size_t>(ogg.selection)].data, kDefaultOggQuality);

  // Each choice follows a format change, which decides where it goes: 192 lands in the AAC rate
  // and 9 in the Ogg quality, and neither disturbs the other.
  OnFormatChange(context, ToInt(AudioFormat::Aac));
  OnBitRateChange(context, 192);
  EXPECT_EQ(context.settings.aacBitRate, 192);
  OnFormatChange(context, ToInt(AudioFormat::Ogg));
  OnBitRateChange(context, 9);
  EXPECT_EQ(context.settings.oggQuality, 9);
  EXPECT_EQ(context.settings.aacBitRate, 192);
  OnFormatChange(context, ToInt(AudioFormat::Flac));
  OnBitRateChange(context, 3);  // no setting for FLAC
  EXPECT_EQ(context.settings.oggQuality, 9);

  // A click stores just the flag. The list follows at the next OnFormatChange.
  OnVbrClick(context, false);
  EXPECT_EQ(context.settings.mp3Vbr, false);
  OnVbrClick(context, true);
  EXPECT_EQ(context.settings.mp3Vbr, true);
}

// The VBR box is shown for MP3 only. Ticked, the list holds LAME's steps and
// a choice stores the step; unticked, the constant rates, and a choice
// stores the rate. Neither touches the other's value; a step out of range
// (a hand-edited file) becomes V2.
TEST(OnFormatChange, Mp3VbrBoxSwitchesBetweenStepsAndConstantRates) {
  Dialog context;
  FillFormatCombo(context, Catalogue({{Subtype::Mp3, {Type(Subtype::Mp3, 44100, 2, 128),
                                                      Type(Subtype::Mp3, 44100, 2, 160)}}}));
  // The steps run from 0 to 9, so 12 is out of range and V2 must be selected instead.
  context.settings.mp3VbrStep = 12;
  RateControls vbr = OnFormatChange(context, ToInt(AudioFormat::Mp3));
  EXPECT_TRUE(vbr.vbrVisible);
  EXPECT_TRUE(vbr.vbrChecked);
  ASSERT_EQ(vbr.items.size(), 10u);
  EXPECT_EQ(vbr.items.front().text, "V0 (~245 kbps)");
  EXPECT_EQ(vbr.items.back().text, "V9 (~65 kbps)");
  EXPECT_EQ(vbr.items[static_cast<size_t>(vbr.selection)].text, "V2 (~190 kbps)");
  // The box is ticked, so 4 is taken as step V4 and not as a rate; the constant rate keeps its
  // default.
  OnBitRateChange(context, 4);
  EXPECT_EQ(context.settings.mp3VbrStep, 4);
  EXPECT_EQ(context.settings.mp3BitRate, kDefaultMp3BitRate);

  OnVbrClick(context, false);
  // The format is set again after the click because this call builds the list that matches the
  // box.
  const RateControls cbr = OnFormatChange(context, ToInt(AudioFormat::Mp3));
  EXPECT_EQ(Texts(cbr.items), (std::vector<std::string>{"128 kbps", "160 kbps"}));
  OnBitRateChange(context, 128);
  EXPECT_EQ(context.settings.mp3BitRate, 128);
  // The step chosen earlier survives the change of the constant rate, so ticking the box again
  // would bring V4 back.
  EXPECT_EQ(context.settings.mp3VbrStep, 4);

  // FLAC is among them: its box is ticked but must not be shown.
  for (AudioFormat other : {AudioFormat::Ogg, AudioFormat::Wav, AudioFormat::Flac})
    EXPECT_FALSE(OnFormatChange(context, ToInt(other)).vbrVisible) << ToInt(other);
}

}  // namespace

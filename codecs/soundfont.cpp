#include "codecs/soundfont.h"

#include "app/converter_context.h"

namespace {

// fluid_synth_sfload resets the presets of every channel after the load.
constexpr int kResetPresets = 1;

}  // namespace

std::optional<MidiSynth> LoadSoundFont(const std::string& path) {
  MidiSynth loaded;
  loaded.settings.reset(new_fluid_settings());
  if (!loaded.settings) return std::nullopt;
  // The loader reads this when it loads the samples; pinning a large
  // SoundFont in RAM usually exceeds the user's lock limit and only warns.
  fluid_settings_setint(loaded.settings.get(), "synth.lock-memory", 0);
  loaded.synth.reset(new_fluid_synth(loaded.settings.get()));
  if (!loaded.synth) return std::nullopt;
  // Linux file names are bytes: hand them over unchanged so every existing
  // file can be opened.
  if (fluid_synth_sfload(loaded.synth.get(), path.c_str(), kResetPresets) == FLUID_FAILED) {
    return std::nullopt;
  }
  return loaded;
}

bool CheckSoundFont(ConverterContext& context) {
  context.soundFontLoaded = LoadSoundFont(context.soundFontPath.Get()).has_value();
  return context.soundFontLoaded;
}

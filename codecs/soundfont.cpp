#include "codecs/soundfont.h"

#include "codecs/media_guard.h"


namespace {

// fluid_synth_sfload resets the presets of every channel after the load.
constexpr int kResetPresets = 1;

}  // namespace

std::optional<MidiSynth> NewMidiSynth() {
  MidiSynth made;
  media::ApplyDefaultLibraryLogging();  // its complaints go to the diagnostics
  made.settings.reset(new_fluid_settings());
  if (!made.settings) return std::nullopt;
  // The loader reads this when it loads the samples; pinning a large
  // SoundFont in RAM usually exceeds the user's lock limit and only warns.
  fluid_settings_setint(made.settings.get(), "synth.lock-memory", 0);
  made.synth.reset(new_fluid_synth(made.settings.get()));
  if (!made.synth) return std::nullopt;
  return made;
}

std::optional<MidiSynth> LoadSoundFont(const std::string& path) {
  std::optional<MidiSynth> loaded = NewMidiSynth();
  if (!loaded) return std::nullopt;
  // Linux file names are bytes: hand them over unchanged so every existing
  // file can be opened.
  if (fluid_synth_sfload(loaded->synth.get(), path.c_str(), kResetPresets) == FLUID_FAILED) {
    return std::nullopt;
  }
  return loaded;
}

fluid_sfont_t* SoundFontCache::Get(const std::string& path) {
  if (holder_ && path == path_) return font_;
  font_ = nullptr;
  holder_.reset();
  path_ = path;
  if (path.empty()) return nullptr;
  ++loads_;
  std::optional<MidiSynth> loaded = NewMidiSynth();
  if (!loaded) return nullptr;
  const int id = fluid_synth_sfload(loaded->synth.get(), path.c_str(), kResetPresets);
  if (id == FLUID_FAILED) return nullptr;
  font_ = fluid_synth_get_sfont_by_id(loaded->synth.get(), id);
  if (font_ != nullptr) holder_ = std::move(loaded);
  return font_;
}

LentSoundFont::LentSoundFont(fluid_synth_t* synth, fluid_sfont_t* font) : synth_(synth), font_(font) {
  ok_ = fluid_synth_add_sfont(synth_, font_) != FLUID_FAILED;
  if (ok_) fluid_synth_program_reset(synth_);
}

LentSoundFont::~LentSoundFont() {
  if (ok_) fluid_synth_remove_sfont(synth_, font_);
}

bool SoundFontLoads(const std::string& path) { return LoadSoundFont(path).has_value(); }

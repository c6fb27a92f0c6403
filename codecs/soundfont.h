#pragma once
// Loading the user's SoundFont into a fluidsynth synthesizer: the worker's
// load before a MIDI row is rendered, and the Options dialog's test load.

#include <optional>
#include <string>

#include "codecs/fluidsynth_handles.h"


// A synthesizer with the SoundFont loaded, owned for one MIDI row. Members are
// declared settings first, so the synthesizer is deleted before its settings.
struct MidiSynth {
  fluid::Settings settings;
  fluid::Synth synth;
};

// Settings and a synthesizer with no SoundFont yet.
std::optional<MidiSynth> NewMidiSynth();

// Creates settings and a synthesizer and loads the SoundFont at `path` (its
// own bytes, no re-encoding) with presets reset. nullopt when any of the three
// fails, e.g. an empty path, a missing file or one that is not a SoundFont.
std::optional<MidiSynth> LoadSoundFont(const std::string& path);

// The SoundFont of one lane of a run: loaded once, then lent to the
// synthesizer of every MIDI row the lane renders, so a large SoundFont is not
// read again for each file. Used by one thread at a time.
class SoundFontCache {
 public:
  // The SoundFont at `path`, loaded now unless it is the one held already;
  // nullptr when it does not load.
  fluid_sfont_t* Get(const std::string& path);
  // How often a SoundFont was read from disk.
  int loads() const { return loads_; }

 private:
  std::string path_;
  std::optional<MidiSynth> holder_;  // owns the loaded SoundFont
  fluid_sfont_t* font_ = nullptr;
  int loads_ = 0;
};

// A SoundFont of a cache on a row's synthesizer. The synthesizer would delete
// every SoundFont on its stack, so the lent one is taken back first: declare
// this after the MidiSynth it is lent to.
class LentSoundFont {
 public:
  // Puts `font` on top of the synthesizer's stack with presets reset.
  LentSoundFont(fluid_synth_t* synth, fluid_sfont_t* font);
  ~LentSoundFont();
  LentSoundFont(const LentSoundFont&) = delete;
  LentSoundFont& operator=(const LentSoundFont&) = delete;
  bool ok() const { return ok_; }

 private:
  fluid_synth_t* synth_;
  fluid_sfont_t* font_;
  bool ok_ = false;
};

// Test-loads the SoundFont at `path` in a synthesizer that is released again,
// so the Options dialog can show the path or "No soundfont loaded".
bool SoundFontLoads(const std::string& path);

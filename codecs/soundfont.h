#pragma once
// Loading the user's SoundFont into a fluidsynth synthesizer: the worker's
// load before a MIDI row is rendered, and the Options dialog's test load.

#include <optional>
#include <string>

#include "codecs/fluidsynth_handles.h"

struct ConverterContext;

// A synthesizer with the SoundFont loaded, owned for one MIDI row. Members are
// declared settings first, so the synthesizer is deleted before its settings.
struct MidiSynth {
  fluid::Settings settings;
  fluid::Synth synth;
};

// Creates settings and a synthesizer and loads the SoundFont at `path` (its
// own bytes, no re-encoding) with presets reset. nullopt when any of the three
// fails, e.g. an empty path, a missing file or one that is not a SoundFont.
std::optional<MidiSynth> LoadSoundFont(const std::string& path);

// Test-loads the context's soundFontPath and sets soundFontLoaded; the test
// synthesizer is released again. Returns soundFontLoaded, so the dialog can
// show the path or "No soundfont loaded". Call on the user-interface thread.
bool CheckSoundFont(ConverterContext& context);

#pragma once
// Owners for the libfluidsynth handles of a MIDI render, so each one is freed
// with fluidsynth's own delete call on every path.
//
// Order matters: a player and a file renderer hang off a synthesizer, and a
// synthesizer off its settings. Whoever holds several owners declares them in
// that order (settings, synth, player/renderer) so they go in reverse.

#include <fluidsynth.h>

#include <memory>

namespace fluid {

struct SettingsDeleter {
  void operator()(fluid_settings_t* settings) const { delete_fluid_settings(settings); }
};
using Settings = std::unique_ptr<fluid_settings_t, SettingsDeleter>;

struct SynthDeleter {
  void operator()(fluid_synth_t* synth) const { delete_fluid_synth(synth); }
};
using Synth = std::unique_ptr<fluid_synth_t, SynthDeleter>;

struct PlayerDeleter {
  void operator()(fluid_player_t* player) const {
    // Stop marks the player done at once, so the join cannot wait on a
    // sample-timed player whose synth no longer renders.
    fluid_player_stop(player);
    fluid_player_join(player);
    delete_fluid_player(player);
  }
};
using Player = std::unique_ptr<fluid_player_t, PlayerDeleter>;

struct FileRendererDeleter {
  // Deleting the renderer finishes and closes its audio file.
  void operator()(fluid_file_renderer_t* renderer) const { delete_fluid_file_renderer(renderer); }
};
using FileRenderer = std::unique_ptr<fluid_file_renderer_t, FileRendererDeleter>;

}  // namespace fluid

#include "codecs/midi_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/converter_context.h"
#include "codecs/fluidsynth_handles.h"
#include "codecs/soundfont.h"
#include "engine/progress.h"
#include "probe/file_entry.h"

namespace {

constexpr float kStageEnd = static_cast<float>(kFirstStageEnd);
// Report only after the position moved by more than this (about 0.3 per cent
// of the stage), so the loop stays cheap.
constexpr float kReportStep = 1.6f;
// Halves the synthesizer's output so dense passages rarely clip.
constexpr double kSynthGain = 0.5;

// Blocks of the file renderer that make up kMidiMaxTailSeconds.
long MaxTailBlocks(fluid_settings_t* settings) {
  double rate = 0.0;
  int period = 0;
  fluid_settings_getnum(settings, "synth.sample-rate", &rate);
  fluid_settings_getint(settings, "audio.period-size", &period);
  if (rate <= 0.0 || period <= 0) return 0;
  return static_cast<long>(std::ceil(kMidiMaxTailSeconds * rate / period));
}

}  // namespace

bool MidiRenderer::WriteRenderSettings(const std::string& wavPath) {
  return fluid_settings_setstr(settings_, "audio.file.name", wavPath.c_str()) == FLUID_OK &&
         // The player advances with the rendered samples, not the wall clock:
         // rendering runs far faster than real time.
         fluid_settings_setstr(settings_, "player.timing-source", "sample") == FLUID_OK &&
         fluid_settings_setint(settings_, "synth.lock-memory", 0) == FLUID_OK &&
         fluid_settings_setnum(settings_, "synth.gain", kSynthGain) == FLUID_OK &&
         // The second stages read a 16-bit PCM WAV with a 44-byte header.
         // fluidsynth would guess the type from the extension and take s16 by
         // default, but its defaults depend on how it was built, so say it
         // outright: a build without WAV support then fails to open the
         // renderer instead of writing raw samples under a .wav name.
         fluid_settings_setstr(settings_, "audio.file.type", "wav") == FLUID_OK &&
         fluid_settings_setstr(settings_, "audio.file.format", "s16") == FLUID_OK &&
         // RIFF is little-endian; "big" would give a RIFX file.
         fluid_settings_setstr(settings_, "audio.file.endian", "little") == FLUID_OK;
}

bool MidiRenderer::RenderMidiToWav(const FileEntry& entry) {
  progress_ = 0.0f;
  lastShown_ = 0.0f;

  // The intermediate file's folder may have gone since the run started.
  std::error_code ignored;
  std::filesystem::create_directories(context_.tempWavPath.parent_path(), ignored);
  // Paths go to fluidsynth as their own bytes (UTF-8 names on Linux).
  if (!WriteRenderSettings(context_.tempWavPath.string())) return false;

  fluid::Player player(new_fluid_player(synth_));
  if (!player) return false;
  // The player only queues the name here; it reads the file at the first
  // rendered block, and one it cannot load just ends the playing.
  if (fluid_player_add(player.get(), entry.path.c_str()) != FLUID_OK) return false;
  if (fluid_player_play(player.get()) != FLUID_OK) return false;
  fluid::FileRenderer renderer(new_fluid_file_renderer(synth_));
  if (!renderer) return false;

  const long maxTailBlocks = MaxTailBlocks(settings_);
  long tailBlocks = 0;
  bool failed = false;
  int total = 0;
  for (;;) {
    // Read before the block: its position is the one this block reports.
    // The total walks every event of every track, so it is read only until
    // the file has loaded (at the first block); it cannot change after that.
    if (total == 0) total = fluid_player_get_total_ticks(player.get());
    const int current = fluid_player_get_current_tick(player.get());
    if (fluid_player_get_status(player.get()) != FLUID_PLAYER_PLAYING) break;
    // Past the last event only the tail is left; a hanging note ends it here.
    if (current >= total && ++tailBlocks > maxTailBlocks) break;

    if (fluid_file_renderer_process_block(renderer.get()) != FLUID_OK) {
      failed = true;
      break;
    }

    // The player may run a little past the last event before it reports
    // done; the MIDI stage owns only the first half of the file bar.
    const double position = total > 0 ? current * static_cast<double>(kStageEnd) / total : 0.0;
    progress_ = static_cast<float>(std::clamp(position, 0.0, static_cast<double>(kStageEnd)));
    if (progress_ - kReportStep > lastShown_) {
      lastShown_ = progress_;
      context_.filePosition = static_cast<uint32_t>(progress_);
      PublishProgress(context_, entry);
    }

    if (context_.runState.load() == RunState::CancelRequested) {
      failed = true;
      break;
    }
  }

  // Player first (stop, join, delete), then the renderer, which closes the WAV.
  player.reset();
  renderer.reset();
  // A cancel or a cut tail leaves notes sounding; silence them so nothing of
  // this file spills into the next one rendered on the same synthesizer.
  fluid_synth_all_sounds_off(synth_, -1);
  if (failed) return false;
  return progress_ >= kMidiPlayedProgress && total >= kMidiMinTotalTicks;
}

bool RunMidiFirstStage(FileEntry& entry, ConverterContext& context, std::string& reason) {
  const std::string soundFont = context.soundFontPath.Get();
  std::optional<MidiSynth> loaded = LoadSoundFont(soundFont);
  if (!loaded) {
    reason = soundFont.empty() ? "no SoundFont is chosen (Options)" : "cannot load the SoundFont " + soundFont;
    return false;
  }
  MidiRenderer renderer(context, loaded->settings.get(), loaded->synth.get());
  if (renderer.RenderMidiToWav(entry)) return true;
  reason = "the synthesizer could not render the file";
  return false;
}

#pragma once
// First stage for a MIDI source: plays the standard MIDI file through a
// fluidsynth synthesizer (SoundFont already loaded) and renders it, faster
// than real time, into the intermediate WAV file (16-bit PCM, the
// synthesizer's rate, stereo; codecs/wav_writer.h).

#include <fluidsynth.h>

#include <cstdint>
#include <string>

struct StageJob;

// What counts as a file that was played through.
inline constexpr float kMidiPlayedProgress = 400.0f;  // four fifths of the 0..500 stage
inline constexpr int kMidiMinTotalTicks = 100;        // shorter files are not taken as music
// After the last event the player keeps going while any voice sounds (and two
// seconds more for the reverb). A note never released on a looped sample would
// keep it going for ever, so the tail is cut this long after the last event.
inline constexpr double kMidiMaxTailSeconds = 15.0;

class MidiRenderer {
 public:
  // The worker owns `settings` and `synth` (codecs/soundfont.h) for the row
  // and keeps them alive across the call.
  MidiRenderer(const StageJob& job, fluid_settings_t* settings, fluid_synth_t* synth)
      : job_(job), settings_(settings), synth_(synth) {}

  // Renders the job's entry into its intermediate WAV file (the folder is
  // made again if it went). Reports progress over 0..500; stops on a cancel
  // request. True only when the player ran through the file: it
  // reached four fifths of the ticks (or the bound below) and the file has
  // at least 100 ticks. A file of more than 128 tracks is played as one
  // merged track. The player is released before it returns, whatever the
  // outcome, and the synthesizer is silenced; the WAV file then holds what
  // was rendered, properly closed. On false, Error() says why.
  bool RenderMidiToWav();

  // Playing position when it was last measured, 0..500.
  float progress() const { return progress_; }
  const std::string& Error() const { return error_; }

  // The most frames rendered for a file the reader timed at `playSeconds`:
  // that time (30 minutes when it was not timed) and the release tail.
  static uint64_t FrameBound(double playSeconds, double sampleRate);

 private:
  bool WriteRenderSettings();
  bool Fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  const StageJob& job_;
  fluid_settings_t* settings_;
  fluid_synth_t* synth_;
  float progress_ = 0.0f;
  float lastShown_ = 0.0f;
  std::string error_;
};

// The worker's whole first stage for a `Midi` row: a synthesizer of its own
// with the job's SoundFont (the lane's loaded one when the job has a cache,
// else loaded for this row), renders the entry and releases the synthesizer
// (after the player and renderer). False when the SoundFont does not load or
// the render is false, with `reason` saying which.
bool RunMidiFirstStage(const StageJob& job, std::string& reason);

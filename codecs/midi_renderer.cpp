#include "codecs/midi_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "codecs/stage_job.h"
#include "codecs/fluidsynth_handles.h"
#include "codecs/midi_track_merge.h"
#include "codecs/soundfont.h"
#include "codecs/wav_writer.h"
#include "probe/file_entry.h"
#include "probe/midi_reader.h"
#include "probe/source_file.h"

namespace {

constexpr float kStageEnd = static_cast<float>(kFirstStageEnd);
// Report only after the position moved by more than this (about 0.3 per cent
// of the stage), so the loop stays cheap.
constexpr float kReportStep = 1.6f;
// Halves the synthesizer's output so dense passages rarely clip.
constexpr double kSynthGain = 0.5;
// Blocks of the synthesizer's period size (its own block of 64 frames when
// unset): the player checks its clock once per block.
constexpr int kDefaultBlockFrames = 64;
constexpr int kChannels = 2;
constexpr uint16_t kBits = 16;

}  // namespace

bool MidiRenderer::WriteRenderSettings() {
  // The player advances with the rendered samples, not the wall clock:
  // rendering runs far faster than real time.
  return fluid_settings_setstr(settings_, "player.timing-source", "sample") == FLUID_OK &&
         fluid_settings_setint(settings_, "synth.lock-memory", 0) == FLUID_OK &&
         fluid_settings_setnum(settings_, "synth.gain", kSynthGain) == FLUID_OK;
}

uint64_t MidiRenderer::FrameBound(double playSeconds, double sampleRate) {
  const double seconds = (playSeconds > 0.0 && playSeconds <= kMaxMidiSeconds ? playSeconds : kMaxMidiSeconds) +
                         kMidiMaxTailSeconds;
  return static_cast<uint64_t>(std::ceil(seconds * sampleRate));
}

bool MidiRenderer::RenderMidiToWav() {
  const FileEntry& entry = *job_.entry;
  progress_ = 0.0f;
  lastShown_ = 0.0f;
  error_.clear();

  // The intermediate file's folder may have gone since the run started.
  std::error_code ignored;
  std::filesystem::create_directories(job_.intermediatePath.parent_path(), ignored);
  if (!WriteRenderSettings()) return Fail("the synthesizer refused its settings");
  double rate = 0.0;
  fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
  if (!(rate > 0.0)) return Fail("the synthesizer has no sample rate");

  fluid::Player player(new_fluid_player(synth_));
  if (!player) return Fail("cannot start the MIDI player");
  // The player loads at most 128 tracks; a file with more goes in as one.
  std::optional<std::vector<uint8_t>> merged;
  if (const auto bytes = ReadWholeFile(entry.path, kMaxMidiFileBytes)) {
    const std::optional<size_t> tracks = CountMidiTracks(*bytes);
    if (tracks && *tracks > kPlayerMaxTracks) {
      merged = MergeMidiTracks(*bytes);
      if (!merged) return Fail("cannot read the tracks of " + entry.path.string());
    }
  }
  // The player only queues the file here; it reads it at the first rendered
  // block, and one it cannot load just ends the playing.
  const int added = merged ? fluid_player_add_mem(player.get(), merged->data(), merged->size())
                           : fluid_player_add(player.get(), entry.path.c_str());
  if (added != FLUID_OK || fluid_player_play(player.get()) != FLUID_OK) {
    return Fail("the MIDI player refused " + entry.path.string());
  }
  WavWriter writer;
  writer.ShapeFor(&job_.encoder);
  writer.MeasureWith(job_.loudness);
  writer.PublishTo(job_.growing);
  if (!writer.Begin(job_.intermediatePath, PcmFormatBlock(kChannels, static_cast<uint32_t>(rate), kBits))) {
    return Fail(writer.Error());
  }

  // The render ends with the notes the reader timed and their release tail,
  // whatever length the file's last event claims.
  const uint64_t bound = FrameBound(entry.duration, rate);
  int blockFrames = 0;
  if (fluid_settings_getint(settings_, "audio.period-size", &blockFrames) != FLUID_OK || blockFrames <= 0) {
    blockFrames = kDefaultBlockFrames;
  }
  const auto maxTailBlocks = static_cast<long>(std::ceil(kMidiMaxTailSeconds * rate / blockFrames));
  std::vector<int16_t> block(static_cast<size_t>(blockFrames) * kChannels);
  long tailBlocks = 0;
  uint64_t frames = 0;
  bool failed = false;
  bool bounded = false;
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
    if (frames >= bound) {
      bounded = true;
      break;
    }

    const int count = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(blockFrames), bound - frames));
    if (fluid_synth_write_s16(synth_, count, block.data(), 0, kChannels, block.data(), 1, kChannels) !=
        FLUID_OK) {
      failed = Fail("the synthesizer failed to render");
      break;
    }
    if (!writer.Write(block.data(), static_cast<size_t>(count) * kChannels * sizeof(int16_t))) {
      failed = Fail(writer.Error());
      break;
    }
    frames += static_cast<uint64_t>(count);

    // The player may run a little past the last event before it reports
    // done; the MIDI stage owns only the first half of the file bar.
    const double position = total > 0 ? current * static_cast<double>(kStageEnd) / total : 0.0;
    progress_ = static_cast<float>(std::clamp(position, 0.0, static_cast<double>(kStageEnd)));
    if (progress_ - kReportStep > lastShown_) {
      lastShown_ = progress_;
      job_.Report(static_cast<uint32_t>(progress_));
    }

    if (job_.Canceled()) {
      failed = Fail("canceled");
      break;
    }
  }

  player.reset();
  // A cancel or a cut tail leaves notes sounding; silence them so nothing of
  // this file spills into the next one rendered on the same synthesizer.
  fluid_synth_all_sounds_off(synth_, -1);
  if (!writer.Finish() && !failed) failed = Fail(writer.Error());
  if (failed) return false;
  if (total < kMidiMinTotalTicks) return Fail("the MIDI file holds no music");
  // Reaching the bound counts as played through: what lies beyond is silence
  // the file claims, not notes.
  if (progress_ < kMidiPlayedProgress && !bounded) return Fail("the MIDI player stopped early");
  return true;
}

bool RunMidiFirstStage(const StageJob& job, std::string& reason) {
  const std::string& soundFont = job.soundFontPath;
  const std::string noFont =
      soundFont.empty() ? "no SoundFont is chosen (Options)" : "cannot load the SoundFont " + soundFont;
  std::optional<MidiSynth> synth;
  std::optional<LentSoundFont> lent;  // after the synthesizer: taken back before it goes
  if (job.soundFonts != nullptr) {
    fluid_sfont_t* font = job.soundFonts->Get(soundFont);
    if (font != nullptr) synth = NewMidiSynth();
    if (synth) lent.emplace(synth->synth.get(), font);
    if (!lent || !lent->ok()) {
      reason = noFont;
      return false;
    }
  } else {
    synth = LoadSoundFont(soundFont);
    if (!synth) {
      reason = noFont;
      return false;
    }
  }
  MidiRenderer renderer(job, synth->settings.get(), synth->synth.get());
  if (renderer.RenderMidiToWav()) return true;
  reason = "the synthesizer could not render the file";
  return false;
}

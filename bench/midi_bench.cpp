// Renders one multi-channel MIDI song of a minute or more with the program's
// MIDI renderer and with the fluidsynth command line (`fluidsynth -ni -F`),
// same SoundFont, and prints the times and their ratio.
//
//   midi_bench [soundfont = /usr/share/sounds/sf2/TimGM6mb.sf2] [seconds = 75] [runs = 3] [gain = 0.5]
//
// The command line gets the renderer's gain. Both sides include loading the
// SoundFont (the command line cannot skip it);
// the renderer's own render time is printed too. Each side runs `runs` times,
// alternately, and the best time counts, which keeps the figures steady on a
// shared machine.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/resource.h>

#include "bench/bench_timing.h"
#include "app/settings.h"
#include "codecs/stage_job.h"
#include "app/known_folders.h"
#include "codecs/midi_renderer.h"
#include "codecs/soundfont.h"
#include "probe/file_entry.h"
#include "support/midi_writer.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kDivision = 480;
constexpr uint32_t kTempo = 500000;  // 120 bpm
constexpr uint32_t kBeat = kDivision;

// Piano chords, a string pad, bass, a flute line and drums: five channels
// with several voices each, so the synthesizer has real work to do.
fixture::smf::Song BenchSong(double seconds) {
  const auto beats = static_cast<uint32_t>(seconds * 1e6 / kTempo);
  fixture::smf::Song song;
  song.division = kDivision;
  fixture::smf::Track conductor;
  conductor.Tempo(0, kTempo);
  conductor.endTick = beats * kBeat;
  song.tracks.push_back(conductor);

  const uint8_t roots[] = {48, 53, 55, 50};  // C F G D, one per bar
  fixture::smf::Track piano, strings, bass, flute, drums;
  piano.Program(0, 0, 0);
  strings.Program(0, 1, 48);
  bass.Program(0, 2, 33);
  flute.Program(0, 3, 73);
  for (uint32_t beat = 0; beat < beats; ++beat) {
    const uint32_t t = beat * kBeat;
    const uint8_t root = roots[(beat / 4) % 4];
    for (uint8_t step : {0, 4, 7}) piano.Note(0, root + 12 + step, 80, t, kBeat * 2 / 3);
    if (beat % 4 == 0) {
      for (uint8_t step : {0, 7, 16}) strings.Note(1, root + step, 60, t, 4 * kBeat);
    }
    for (uint32_t half = 0; half < 2; ++half) {
      const uint32_t e = t + half * kBeat / 2;
      bass.Note(2, root - 12 + (half ? 7 : 0), 90, e, kBeat / 2 - 10);
      flute.Note(3, root + 24 + ((beat * 2 + half) * 5) % 12, 70, e, kBeat / 2 - 10);
      drums.Note(9, 42, 60, e, kBeat / 4);  // closed hi-hat
    }
    drums.Note(9, beat % 2 == 0 ? 36 : 38, 100, t, kBeat / 4);  // kick, snare
  }
  for (fixture::smf::Track* track : {&piano, &strings, &bass, &flute, &drums}) song.tracks.push_back(*track);
  return song;
}

using bench::CpuSeconds;
using bench::SecondsSince;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

double WavSeconds(const fs::path& path) {
  const std::optional<fixture::WavData> wav = fixture::ReadWav(path);
  if (!wav || wav->pcm.channels == 0 || wav->pcm.sampleRate == 0) return 0.0;
  return static_cast<double>(wav->samples.size()) / wav->pcm.channels / wav->pcm.sampleRate;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path soundFont = argc > 1 ? argv[1] : "/usr/share/sounds/sf2/TimGM6mb.sf2";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 75.0;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const double gain = argc > 4 ? std::atof(argv[4]) : 0.5;
  if (!fs::exists(soundFont)) {
    std::fprintf(stderr, "No SoundFont at %s\n", soundFont.c_str());
    return 1;
  }

  fixture::TempDir dir;
  // The renderer writes into the settings folder; keep it out of the user's.
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  const fs::path midi = dir / "bench.mid";
  if (!fixture::smf::Write(midi, BenchSong(seconds))) return 1;
  const fs::path cliWav = dir / "cli.wav";
  // Same gain as the renderer: fluidsynth lets a voice die once its release
  // falls below the noise floor, so a louder synth keeps more voices alive.
  const std::string cli = "fluidsynth -ni -F " + Quoted(cliWav) + " -r 44100 -g " + std::to_string(gain) + " " +
                          Quoted(soundFont) + " " + Quoted(midi) + " >/dev/null 2>&1";

  std::atomic<RunState> runState{RunState::Running};
  FileEntry entry;
  entry.path = midi;
  entry.duration = seconds;
  entry.decoder = SourceDecoder::Midi;
  StageJob job;
  job.entry = &entry;
  job.intermediatePath = dir / "data" / "output.wav";
  job.runState = &runState;

  double bestOurs = 1e9, bestOursRender = 1e9, bestCli = 1e9;
  double bestOursCpu = 1e9, bestCliCpu = 1e9;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    double cpuStart = CpuSeconds(RUSAGE_SELF);
    std::optional<MidiSynth> synth = LoadSoundFont(soundFont.string());
    if (!synth) {
      std::fprintf(stderr, "The SoundFont did not load\n");
      return 1;
    }
    const auto renderStart = std::chrono::steady_clock::now();
    MidiRenderer renderer(job, synth->settings.get(), synth->synth.get());
    const bool ok = renderer.RenderMidiToWav();
    bestOursRender = std::min(bestOursRender, SecondsSince(renderStart));
    synth.reset();
    bestOurs = std::min(bestOurs, SecondsSince(start));
    bestOursCpu = std::min(bestOursCpu, CpuSeconds(RUSAGE_SELF) - cpuStart);
    if (!ok) {
      std::fprintf(stderr, "The renderer returned false\n");
      return 1;
    }

    start = std::chrono::steady_clock::now();
    cpuStart = CpuSeconds(RUSAGE_CHILDREN);
    if (std::system(cli.c_str()) != 0) {
      std::fprintf(stderr, "fluidsynth failed: %s\n", cli.c_str());
      return 1;
    }
    bestCli = std::min(bestCli, SecondsSince(start));
    bestCliCpu = std::min(bestCliCpu, CpuSeconds(RUSAGE_CHILDREN) - cpuStart);
  }

  std::printf("MIDI song: %.0f s of music, 5 channels, SoundFont %s, gain %.2f, best of %d runs\n", seconds,
              soundFont.filename().c_str(), gain, runs);
  std::printf("  MidiRenderer   wall %7.3f s  cpu %7.3f s  (render alone %.3f s)  WAV %.2f s of audio\n", bestOurs,
              bestOursCpu, bestOursRender, WavSeconds(job.intermediatePath));
  std::printf("  fluidsynth -F  wall %7.3f s  cpu %7.3f s                          WAV %.2f s of audio\n", bestCli,
              bestCliCpu, WavSeconds(cliWav));
  std::printf("  ratio MidiRenderer / fluidsynth: wall %.3f, cpu %.3f (below 1: faster)\n", bestOurs / bestCli,
              bestOursCpu / bestCliCpu);
  std::printf("  speed %.0fx real time\n", seconds / bestOursRender);
  return 0;
}

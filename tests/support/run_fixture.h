#pragma once
// What every whole-run test starts from: a temporary folder with an output
// folder in it, settings that point there, a folder for the runs'
// intermediate files, a recorder of what runs tell, and sine WAV sources made
// as rows.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "app/audio_format.h"
#include "app/settings.h"
#include "engine/run_conversion.h"
#include "probe/file_entry.h"
#include "support/recording_events.h"
#include "support/wav_fixture.h"

namespace fixture {

class RunFixture : public testing::Test {
 protected:
  RunFixture() {
    std::filesystem::create_directory(outDir());
    settings_ = DefaultSettings(outDir().string());
    settings_.lanes = 1;
    // A failure stops these runs unless a test says go on, as the command
    // line does; the dialog's settings go on by default.
    settings_.keepGoing = false;
  }

  std::filesystem::path outDir() const { return dir_ / "out"; }
  // Where the runs make their private folders for intermediate files.
  std::filesystem::path intermediateFolder() const { return dir_.path(); }

  // A whole run over `rows` with the settings as they are, told to events_
  // (the recorder unless a test points it elsewhere).
  void RunRows(const EntryList& rows) {
    RunConversion(MakeRunRequest(settings_, rows, intermediateFolder()), events_ != nullptr ? events_ : &view_,
                  runState_);
  }

  // Whether a run's private folder (with intermediate files) is left over.
  bool IntermediatesLeft() const {
    for (const auto& item : std::filesystem::directory_iterator(intermediateFolder()))
      if (item.path().filename().string().starts_with("zentavo-run-")) return true;
    return false;
  }

  // A sine WAV written at `path` and the row it makes; its output is named
  // after the file's stem.
  std::shared_ptr<FileEntry> WavSourceAt(const std::filesystem::path& path, const PcmFormat& pcm, double seconds) {
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(WriteWav(path, pcm, MakeSine(pcm, seconds)));
    auto entry = std::make_shared<FileEntry>();
    entry->path = path;
    entry->name = path.stem().string();
    entry->duration = seconds;
    entry->sampleRate = pcm.sampleRate;
    entry->channels = pcm.channels;
    entry->bitsPerSample = pcm.bits;
    entry->format = ToInt(AudioFormat::Wav);
    entry->decoder = SourceDecoder::MediaLayer;
    return entry;
  }

  TempDir dir_;
  RecordingEvents view_;
  RunEvents* events_ = nullptr;
  Settings settings_;
  std::atomic<RunState> runState_{RunState::Idle};
};

}  // namespace fixture

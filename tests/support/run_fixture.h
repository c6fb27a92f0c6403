#pragma once
// What every whole-run test starts from: a temporary folder with an output
// folder in it, a context whose intermediate file lives there, a recorder
// of what runs tell, and sine WAV sources made as rows.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/audio_format.h"
#include "app/converter_context.h"
#include "probe/file_entry.h"
#include "support/recording_events.h"
#include "support/wav_fixture.h"

namespace fixture {

class RunFixture : public testing::Test {
 protected:
  RunFixture() {
    context_.events = &view_;
    context_.tempWavPath = dir_ / "output.wav";
    std::filesystem::create_directory(outDir());
    context_.outputFolder.Set(outDir().string());
  }

  std::filesystem::path outDir() const { return dir_ / "out"; }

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
    entry->context = &context_;
    return entry;
  }

  TempDir dir_;
  RecordingEvents view_;
  ConverterContext context_;
};

}  // namespace fixture

#pragma once
// What every whole-run test starts from: a temporary folder with an output
// folder in it, a context whose intermediate file lives there, and a
// recording view.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/converter_context.h"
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

  TempDir dir_;
  RecordingEvents view_;
  ConverterContext context_;
};

}  // namespace fixture

// A source from adding to the first stage of its conversion: AddFile, then
// the decode into the intermediate WAV that every route through the media
// layer or the Ogg Vorbis decoder takes, with progress published as in a run.
// What the probe read from the file (durations, rates) steers that stage, so
// both run on the same bytes. The first input byte picks the file name.

#include <atomic>
#include <cstdint>
#include <iterator>

extern "C" {
#include <libavutil/log.h>
}

#include "codecs/stage_job.h"
#include "codecs/ogg_vorbis_decoder.h"
#include "codecs/decode_stage.h"
#include "engine/progress.h"
#include "fuzz/fuzz_support.h"
#include "probe/file_detection.h"

namespace {

constexpr const char* kNames[] = {"in.ogg", "in.wav", "in.mp3", "in.m4a", "in.flac", "input"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietStandardOutput();
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* name = kNames[data[0] % std::size(kNames)];
  const std::filesystem::path path = fuzz::WriteInput(data + 1, size - 1, name);

  const std::filesystem::path intermediate = fuzz::ScratchFolder() / "intermediate.wav";
  std::atomic<RunState> runState{RunState::Running};
  const std::shared_ptr<FileEntry> entry = AddFile(path);
  if (entry) {
    // The board's arithmetic sees whatever duration the file claims.
    RunProgress progress(entry->duration);
    RunProgress::Row& row = progress.Begin(entry);
    StageJob job;
    job.entry = entry.get();
    job.intermediatePath = intermediate;
    job.progress = &row;
    job.runState = &runState;
    bool decoded = false;
    if (entry->decoder == SourceDecoder::MediaLayer) {
      std::string reason;
      decoded = DecodeStage(job).DecodeToWav(reason);
    } else if (entry->decoder == SourceDecoder::Vorbis) {
      OggCodecJob codec;
      codec.runState = &runState;
      decoded = DecodeOggToWav(codec, entry->path, intermediate, nullptr);
    }
    row.Report(kFirstStageEnd);
    (void)progress.Snapshot();
    RowFinished finished;
    progress.End(row, decoded, finished);
  }
  std::filesystem::remove(path);
  return 0;
}

#include "engine/conversion_thread.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "app/converter_context.h"
#include "app/string_table.h"
#include "engine/conversion_view.h"
#include "engine/output_path.h"
#include "engine/progress.h"
#include "engine/run_texts.h"
#include "engine/stages.h"
#include "probe/file_entry.h"
#include "probe/numeric.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer.h"

namespace fs = std::filesystem;

std::string ConvertingText(const fs::path& source, const fs::path& output) {
  return "Converting " + source.string() + " to " + output.string();
}

std::string FileCountText(size_t row, size_t rows) {
  return std::to_string(row) + " / " + std::to_string(rows);
}

namespace {

// Where a second stage writes when its output replaces an existing file: a
// sibling with the same extension (the encoders pick the container from it),
// renamed over the old file only once the stage succeeded.
fs::path PartialPath(const fs::path& outputPath) {
  fs::path partial = outputPath;
  partial.replace_filename(outputPath.stem().string() + ".zentavo-partial" + outputPath.extension().string());
  return partial;
}

class Run {
 public:
  Run(ConverterContext& context, const EntryList& rows) : context_(context), view_(context.view), rows_(rows) {}

  void Execute() {
    Start();
    bool succeeded = true;
    for (size_t i = 0; i < rows_.size() && succeeded; ++i) {
      try {
        succeeded = ConvertRow(i, *rows_[i]);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Conversion of %s stopped: %s\n", rows_[i]->path.c_str(), e.what());
        succeeded = false;
      }
      if (context_.runState == RunState::CancelRequested) break;
    }
    Finish(succeeded);
  }

 private:
  void Start() {
    double total = 0;
    for (const auto& entry : rows_) {
      total += entry->duration;
      entry->state = EntryState::Pending;
    }
    context_.totalSeconds = total;
    ProgressStart(context_);
    // A cancel pressed before this thread got going must not be lost.
    RunState idle = RunState::Idle;
    context_.runState.compare_exchange_strong(idle, RunState::Running);
    context_.progressDue = true;
    context_.cdDrivePrepared = false;
    remembered_ = OverwriteChoice::Ask;
  }

  void SetState(FileEntry& entry, EntryState state) {
    entry.state = state;
    if (view_) view_->RepaintRow(entry);
  }

  void FileBar(uint32_t position) {
    if (view_) view_->SetFileProgress(position);
  }

  // False ends the run with the error box (unless a cancel was asked for).
  bool ConvertRow(size_t index, FileEntry& entry) {
    SetState(entry, EntryState::Decoding);
    // The target is read once per row, so the name and the encoder agree
    // even when the user picks another format meanwhile.
    const uint16_t exportFormat = context_.exportFormat;
    const fs::path outputPath = BuildOutputPath(context_.outputFolder.Get(), entry.name, exportFormat);
    context_.outputPath = outputPath;
    if (view_) view_->SetStatusText(ConvertingText(entry.path, outputPath));

    bool replacing = false;
    switch (SettleConflict(outputPath, remembered_, view_, replacing)) {
      case ConflictOutcome::Skip: return true;
      case ConflictOutcome::Fail: return false;
      case ConflictOutcome::GoOn: break;
    }

    if (view_) view_->SetFileCountText(FileCountText(index + 1, rows_.size()));
    FileBar(0);
    entry.note.Set(std::string());
    const TagRecord tags = context_.copyTags ? ReadSourceTags(entry) : TagRecord{};

    const FirstStageFn firstStage = FindFirstStage(entry.decoder);
    const bool decoded = firstStage != nullptr && firstStage(entry, context_);
    FileBar(kFirstStageEnd);
    if (!decoded) return false;
    if (context_.runState == RunState::CancelRequested) return true;

    SetState(entry, EntryState::Encoding);
    if (!RunSecondStage(entry, AudioFormatFromCode(exportFormat), outputPath, replacing, tags)) return false;
    if (context_.runState == RunState::CancelRequested) return true;

    RowDone(context_, entry);
    SetState(entry, EntryState::Done);
    return true;
  }

  bool RunSecondStage(FileEntry& entry, AudioFormat target, const fs::path& outputPath, bool replacing,
                      const TagRecord& tags) {
    const SecondStage stage = FindSecondStage(target);
    if (stage.run == nullptr) return false;

    // Writing over an existing file goes through a sibling, so a failed or
    // cancelled stage leaves the old file as it was.
    const fs::path writePath = replacing ? PartialPath(outputPath) : outputPath;
    bool ok = stage.run(entry, context_, writePath);
    if (stage.mediaLayer) {
      FileBar(kFileScale);
      if (view_) view_->SetFilePercentText(PercentText(100));
      std::error_code ignored;
      fs::remove(context_.tempWavPath, ignored);
    }
    if (ok && context_.runState != RunState::CancelRequested) CopyTags(entry, target, writePath, outputPath, tags);

    if (replacing) {
      std::error_code error;
      if (ok && context_.runState != RunState::CancelRequested) {
        fs::rename(writePath, outputPath, error);
        if (error) {
          std::fprintf(stderr, "Cannot replace %s: %s\n", outputPath.c_str(), error.message().c_str());
          ok = false;
        }
      }
      if (!ok || context_.runState == RunState::CancelRequested) fs::remove(writePath, error);
    }
    return ok;
  }

  // Tags go into the complete audio before it takes its name. Without them
  // the output is still a good conversion: the row stays converted and says
  // why in its tooltip.
  void CopyTags(FileEntry& entry, AudioFormat target, const fs::path& writePath, const fs::path& outputPath,
                const TagRecord& tags) {
    std::string error;
    if (WriteTags(writePath, target, tags, error)) return;
    const std::string note = "Tags not copied to " + outputPath.string() + ": " + error;
    std::fprintf(stderr, "%s\n", note.c_str());
    entry.note.Set(note);
  }

  void Finish(bool succeeded) {
    if (view_) view_->StopTimer(TimerId::Clock);
    if (!succeeded && context_.runState != RunState::CancelRequested && view_)
      view_->ShowError(run_text::kUnableToEncode, run_text::kErrorCaption);

    const auto total = SaturatingTruncate<uint32_t>(context_.totalSeconds.load());
    context_.totalPosition = total;
    if (view_) {
      view_->SetTotalProgress(total);
      view_->SetTotalPercentText(PercentText(100));
      view_->SetStatusText(run_text::kDone);
    }
    // Last of all, so that the dialog can start the next run as soon as the
    // button comes back: this thread touches nothing after it.
    context_.runState = RunState::Idle;
    if (view_) view_->SetConvertButton(LoadString(strings::kConvert), true);
  }

  ConverterContext& context_;
  ConversionView* view_;
  const EntryList& rows_;
  OverwriteChoice remembered_ = OverwriteChoice::Ask;
};

}  // namespace

void ConversionThread(ConverterContext& context, const EntryList& rows) {
  try {
    Run(context, rows).Execute();
  } catch (...) {
    // Nothing may leave the worker; the dialog must still get its button back.
    context.runState = RunState::Idle;
  }
}

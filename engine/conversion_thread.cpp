#include "engine/conversion_thread.h"

#include <exception>
#include <optional>
#include <set>
#include <system_error>

#include "app/converter_context.h"
#include "app/known_folders.h"
#include "app/string_table.h"
#include "engine/conversion_view.h"
#include "engine/output_path.h"
#include "engine/progress.h"
#include "engine/run_texts.h"
#include "engine/stages.h"
#include "engine/unfinished_file.h"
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

std::string NumberedText(const fs::path& wanted, const fs::path& output) {
  return wanted.filename().string() + " is a source or an earlier output of this run; writing " +
         output.filename().string() + " instead";
}

std::string FailureText(const fs::path& source, const std::string& reason) {
  return source.string() + ": " + reason;
}

std::string EndOfRunText(const RunTally& tally) {
  if (tally.canceled) return run_text::kCanceled;
  if (tally.stopped) return "stopped: " + std::to_string(tally.failed) + " failed";
  if (tally.skipped == 0 && tally.failed == 0) return run_text::kDone;
  std::string text = std::to_string(tally.converted) + " converted";
  if (tally.skipped > 0) text += ", " + std::to_string(tally.skipped) + " skipped";
  if (tally.failed > 0) text += ", " + std::to_string(tally.failed) + " failed";
  return text;
}

namespace {

enum class RowOutcome { Converted, Skipped, Failed, Canceled };

constexpr mode_t kPrivateFileMode = 0600;

class Run {
 public:
  Run(ConverterContext& context, const EntryList& rows)
      : context_(context), view_(context.view), rows_(rows), configuredWavPath_(context.tempWavPath) {}

  // The configured intermediate path comes back whatever happens to the run.
  ~Run() { context_.tempWavPath = configuredWavPath_; }

  void Execute() {
    Start();
    for (size_t i = 0; i < rows_.size(); ++i) {
      FileEntry& entry = *rows_[i];
      std::string reason;
      RowOutcome outcome = RowOutcome::Failed;
      try {
        outcome = ConvertRow(i, entry, reason);
      } catch (const std::exception& e) {
        reason = e.what();
      }
      // A row that finished keeps its outcome; any other ends as canceled.
      if (context_.runState == RunState::CancelRequested && outcome != RowOutcome::Converted)
        outcome = RowOutcome::Canceled;
      EndRow(entry, outcome, reason);
      if (outcome == RowOutcome::Canceled) break;
      if (context_.runState == RunState::CancelRequested) {
        // Converted, then the cancel came: the rows after it are not done.
        tally_.canceled = i + 1 < rows_.size();
        break;
      }
      if (outcome == RowOutcome::Failed && !context_.keepGoing) {
        tally_.stopped = true;
        break;
      }
    }
    Finish();
  }

 private:
  void Start() {
    double total = 0;
    for (const auto& entry : rows_) {
      total += entry->duration;
      entry->state = EntryState::Pending;
      taken_.AddSource(entry->path);
    }
    context_.totalSeconds = total;
    ProgressStart(context_);
    // A cancel pressed before this thread got going must not be lost.
    RunState idle = RunState::Idle;
    context_.runState.compare_exchange_strong(idle, RunState::Running);
    context_.progressDue = true;
    context_.cdDrivePrepared = false;
    remembered_ = OverwriteChoice::Ask;

    // The intermediate file lives in a folder of this run's own, beside where
    // it was configured; leftovers of killed runs there go first.
    std::string reason;
    fs::path base = configuredWavPath_.parent_path();
    if (base.empty()) base = TemporaryFolder(reason);
    if (base.empty()) {
      privateFolderReason_ = reason;
      return;
    }
    SweepLeftovers(base);
    privateFolder_ = PrivateFolder::Create(base, reason);
    const fs::path fileName = configuredWavPath_.has_filename() ? configuredWavPath_.filename() : "intermediate.wav";
    if (privateFolder_) context_.tempWavPath = privateFolder_->path() / fileName;
    else privateFolderReason_ = reason;
  }

  void SetState(FileEntry& entry, EntryState state) {
    entry.state = state;
    if (view_) view_->RepaintRow(entry);
  }

  void FileBar(uint32_t position) {
    if (view_) view_->SetFileProgress(position);
  }

  void EndRow(FileEntry& entry, RowOutcome outcome, const std::string& reason) {
    switch (outcome) {
      case RowOutcome::Converted:
        ++tally_.converted;
        return;  // the row showed Done already
      case RowOutcome::Skipped:
        ++tally_.skipped;
        if (view_) view_->SetRowReason(entry, reason);
        SetState(entry, EntryState::Skipped);
        return;
      case RowOutcome::Failed:
        ++tally_.failed;
        failures_.push_back(FailureText(entry.path, reason.empty() ? "unknown failure" : reason));
        if (view_) view_->SetRowReason(entry, reason);
        SetState(entry, EntryState::Failed);
        return;
      case RowOutcome::Canceled:
        tally_.canceled = true;
        if (view_) view_->SetRowReason(entry, run_text::kCanceled);
        SetState(entry, EntryState::Pending);
        return;
    }
  }

  // The output folder (with its parents) is made when a row needs it, so a
  // folder typed during the run works; leftovers there go once per run.
  bool PrepareFolder(const fs::path& folder, std::string& reason) {
    if (!MakeOutputFolder(folder, reason)) return false;
    if (swept_.insert(folder.lexically_normal().string()).second) SweepLeftovers(folder);
    return true;
  }

  RowOutcome ConvertRow(size_t index, FileEntry& entry, std::string& reason) {
    SetState(entry, EntryState::Decoding);
    // The target is read once per row, so the name and the encoder agree
    // even when the user picks another format meanwhile.
    const uint16_t exportFormat = context_.exportFormat;
    const fs::path wanted = BuildOutputPath(
        RowOutputFolder(context_.outputFolder.Get(), entry, context_.keepFolders).string(), entry.name, exportFormat);
    // Never over a source of this run or an output it made already.
    const fs::path outputPath = taken_.FreeName(wanted);
    if (taken_.Taken(outputPath)) {
      reason = wanted.string() + " is a source of this run and no numbered name is free";
      return RowOutcome::Failed;
    }
    context_.outputPath = outputPath;
    std::string status = ConvertingText(entry.path, outputPath);
    if (outputPath != wanted) {
      status += " (" + wanted.filename().string() + " is in use by this run)";
      if (view_) view_->Notice(NumberedText(wanted, outputPath));
    }
    if (view_) view_->SetStatusText(status);

    if (!PrepareFolder(outputPath.parent_path(), reason)) return RowOutcome::Failed;

    bool replacing = false;
    switch (SettleConflict(outputPath, remembered_, view_, replacing, reason)) {
      case ConflictOutcome::Skip:
        reason = outputPath.string() + " exists and was kept";
        return RowOutcome::Skipped;
      case ConflictOutcome::Fail: return RowOutcome::Failed;
      case ConflictOutcome::GoOn: break;
    }
    // The question may have been answered by stopping the run.
    if (context_.runState == RunState::CancelRequested) return RowOutcome::Canceled;

    if (view_) view_->SetFileCountText(FileCountText(index + 1, rows_.size()));
    FileBar(0);
    const TagRecord tags = context_.copyTags ? ReadSourceTags(entry) : TagRecord{};

    const RowOutcome decoded = RunFirstStage(entry, reason);
    if (decoded != RowOutcome::Converted) return decoded;
    FileBar(kFirstStageEnd);

    SetState(entry, EntryState::Encoding);
    const RowOutcome encoded = RunSecondStage(entry, AudioFormatFromCode(exportFormat), outputPath, replacing, tags, reason);
    RemoveIntermediate();
    if (encoded != RowOutcome::Converted) return encoded;

    taken_.AddOutput(outputPath);
    RowDone(context_, entry);
    SetState(entry, EntryState::Done);
    return RowOutcome::Converted;
  }

  RowOutcome RunFirstStage(FileEntry& entry, std::string& reason) {
    if (!privateFolder_) {
      reason = privateFolderReason_;
      return RowOutcome::Failed;
    }
    const FirstStageFn firstStage = FindFirstStage(entry.decoder);
    if (firstStage == nullptr) {
      reason = "no decoder reads this kind of file";
      return RowOutcome::Failed;
    }
    // A new file only this user can read; the back-end opens it by name
    // inside the run's private folder.
    RemoveIntermediate();
    UniqueFd intermediate;
    if (!CreateExclusive(context_.tempWavPath, kPrivateFileMode, intermediate, reason)) return RowOutcome::Failed;
    intermediate.Reset();

    const bool ok = firstStage(entry, context_, reason);
    if (context_.runState == RunState::CancelRequested) {
      RemoveIntermediate();
      return RowOutcome::Canceled;
    }
    if (!ok) {
      RemoveIntermediate();
      if (reason.empty()) reason = "the decoder failed";
      return RowOutcome::Failed;
    }
    return RowOutcome::Converted;
  }

  RowOutcome RunSecondStage(FileEntry& entry, AudioFormat target, const fs::path& outputPath, bool replacing,
                            const TagRecord& tags, std::string& reason) {
    const SecondStage stage = FindSecondStage(target);
    if (stage.run == nullptr) {
      reason = "no encoder makes this target";
      return RowOutcome::Failed;
    }
    // The stage writes a new file of its own beside the output; the output's
    // name appears only once the file is complete.
    std::optional<UnfinishedFile> unfinished = UnfinishedFile::Create(outputPath, reason);
    if (!unfinished) return RowOutcome::Failed;

    const bool ok = stage.run(entry, context_, unfinished->path(), reason);
    if (context_.runState == RunState::CancelRequested) return RowOutcome::Canceled;
    if (!ok) {
      if (reason.empty()) reason = "the encoder failed";
      return RowOutcome::Failed;
    }
    if (stage.mediaLayer) {
      FileBar(kFileScale);
      if (view_) view_->SetFilePercentText(PercentText(100));
    }
    // Whatever completes the file before it takes its real name goes here.
    if (!tags.Empty()) CopyTags(entry, target, unfinished->path(), outputPath, tags);
    if (!unfinished->Commit(replacing, reason)) return RowOutcome::Failed;
    return RowOutcome::Converted;
  }

  // Tags go into the complete audio before it takes its name. Without them
  // the output is still a good conversion: the row stays converted and says
  // why in its tooltip.
  void CopyTags(const FileEntry& entry, AudioFormat target, const fs::path& writePath, const fs::path& outputPath,
                const TagRecord& tags) {
    std::string error;
    if (WriteTags(writePath, target, tags, error)) return;
    const std::string note = "tags not copied to " + outputPath.string() + ": " + error;
    if (view_) {
      view_->SetRowReason(entry, note);
      view_->Notice(note);
    }
  }

  void RemoveIntermediate() {
    if (!privateFolder_) return;
    std::error_code ignored;
    fs::remove(context_.tempWavPath, ignored);
  }

  void Finish() {
    if (view_) view_->StopTimer(TimerId::Clock);
    RemoveIntermediate();
    privateFolder_.reset();
    context_.tempWavPath = configuredWavPath_;

    if (!failures_.empty() && view_) {
      std::string text = run_text::kUnableToEncode;
      for (const std::string& failure : failures_) text += "\n" + failure;
      view_->ShowError(text, run_text::kErrorCaption);
    }

    const bool allConverted = tally_.converted == rows_.size();
    if (view_) {
      if (allConverted) {
        // The whole run is done: the bar reaches its end even where whole
        // seconds were dropped row by row.
        const auto total = SaturatingTruncate<uint32_t>(context_.totalSeconds.load());
        context_.totalPosition = total;
        view_->SetTotalProgress(total);
        view_->SetTotalPercentText(PercentText(100));
      }
      view_->SetStatusText(EndOfRunText(tally_));
    }
    // Last of all, so that the dialog can start the next run as soon as the
    // button comes back: this thread touches nothing after it.
    context_.runState = RunState::Idle;
    if (view_) view_->SetConvertButton(LoadString(strings::kConvert), true);
  }

  ConverterContext& context_;
  ConversionView* view_;
  const EntryList& rows_;
  const fs::path configuredWavPath_;
  std::optional<PrivateFolder> privateFolder_;
  std::string privateFolderReason_;
  RunPaths taken_;
  std::set<std::string> swept_;
  OverwriteChoice remembered_ = OverwriteChoice::Ask;
  RunTally tally_;
  std::vector<std::string> failures_;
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

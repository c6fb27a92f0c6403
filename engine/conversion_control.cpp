#include "engine/conversion_control.h"

#include <system_error>

#include "app/converter_context.h"
#include "engine/output_path.h"
#include "probe/file_entry.h"

namespace fs = std::filesystem;

ConversionControl::~ConversionControl() {
  RequestCancel();
  Join();
}

void ConversionControl::RequestCancel() {
  RunState running = RunState::Running;
  context_.runState.compare_exchange_strong(running, RunState::CancelRequested);
}

void ConversionControl::Join() {
  if (worker_.joinable()) worker_.join();
}

ConvertOutcome ConversionControl::OnConvert(const EntryList& rows) {
  if (running_) {
    if (context_.runState == RunState::Running) {
      context_.runState = RunState::CancelRequested;
      return ConvertOutcome::CancelRequested;
    }
    // A run that has told its end has nothing left to do but return.
    if (context_.runState != RunState::Idle) return ConvertOutcome::Ignored;
  }
  if (rows.empty()) return ConvertOutcome::NoFiles;

  // Missing parents are made too, as `mkdir -p` would; a folder that truly
  // cannot be made is refused with the system's reason.
  const fs::path folder(context_.outputFolder.Get());
  refusal_.clear();
  if (folder.empty()) {
    refusal_ = "no output folder is set";
    return ConvertOutcome::NoOutputFolder;
  }
  if (!MakeOutputFolder(folder, refusal_)) return ConvertOutcome::NoOutputFolder;

  Join();  // the previous worker has returned or is about to
  context_.runState = RunState::Running;
  for (const auto& entry : rows) entry->state = EntryState::Pending;
  running_ = true;
  worker_ = std::thread([this, rows] {
    ConversionThread(context_, rows);
    running_ = false;
  });
  return ConvertOutcome::Started;
}

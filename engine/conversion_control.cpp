#include "engine/conversion_control.h"

#include <system_error>

#include "app/converter_context.h"
#include "app/string_table.h"
#include "engine/conversion_view.h"
#include "engine/output_path.h"
#include "engine/run_texts.h"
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
  ConversionView* view = context_.view;
  if (running_) {
    if (context_.runState != RunState::Running) return ConvertOutcome::Ignored;
    context_.runState = RunState::CancelRequested;
    if (view) {
      view->SetConvertButton(LoadString(strings::kConvert), false);
      view->SetStatusText(run_text::kCanceled);
    }
    return ConvertOutcome::CancelRequested;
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

  Join();  // the previous worker has returned: running_ is false
  context_.runState = RunState::Running;
  clock_.Start();
  for (const auto& entry : rows) {
    entry->state = EntryState::Pending;
    if (view) view->RepaintRow(*entry);
  }

  // Before the worker starts: its first update must find the button's new
  // text already there, as it would behind the dialog's busy thread.
  if (view) view->SetConvertButton(LoadString(strings::kCancel), true);
  running_ = true;
  worker_ = std::thread([this, rows] {
    ConversionThread(context_, rows);
    running_ = false;
  });
  return ConvertOutcome::Started;
}

#include "engine/conversion_control.h"

#include "engine/output_path.h"

namespace fs = std::filesystem;

ConversionControl::~ConversionControl() {
  Cancel();
  Join();
}

void ConversionControl::Cancel() {
  RunState running = RunState::Running;
  state_.compare_exchange_strong(running, RunState::CancelRequested);
  // A paused run's lanes wake to see the cancel.
  if (pause_) pause_->Wake();
}

void ConversionControl::Pause() {
  if (running_ && pause_) pause_->Pause();
}

void ConversionControl::Resume() {
  if (pause_) pause_->Resume();
}

bool ConversionControl::IsPaused() const { return running_ && pause_ && pause_->IsPaused(); }

bool ConversionControl::IsHolding() const { return running_ && pause_ && pause_->Holding(); }

void ConversionControl::Join() {
  if (worker_.joinable()) worker_.join();
}

StartOutcome ConversionControl::Start(RunRequest request, RunEvents* events) {
  // A run that has told its end has nothing left to do but return.
  if (running_ && state_ != RunState::Idle) return StartOutcome::Busy;
  if (request.rows.empty()) return StartOutcome::NoFiles;

  // Missing parents are made too, as `mkdir -p` would; a folder that truly
  // cannot be made is refused with the system's reason.
  refusal_.clear();
  if (request.outputFolder.empty()) {
    refusal_ = "no output folder is set";
    return StartOutcome::NoOutputFolder;
  }
  if (!MakeOutputFolder(request.outputFolder, refusal_)) return StartOutcome::NoOutputFolder;

  Join();  // the previous worker has returned or is about to
  state_ = RunState::Running;
  for (const auto& entry : request.rows) entry->state = EntryState::Pending;
  if (!request.pause) request.pause = std::make_shared<RunPause>();
  pause_ = request.pause;
  running_ = true;
  worker_ = std::thread([this, request = std::move(request), events] {
    RunConversion(request, events, state_);
    running_ = false;
  });
  return StartOutcome::Started;
}

#pragma once
// Starting a run on a thread of its own, cancelling it, and a clean way for a
// front end to stop a run before it closes.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "engine/run_conversion.h"
#include "engine/run_pause.h"

enum class StartOutcome {
  Started,
  Busy,            // a run is under way
  NoFiles,         // "please add files to convert"
  NoOutputFolder,  // "cannot create output folder"
};

class ConversionControl {
 public:
  ConversionControl() = default;
  // Asks a run to stop and waits for it. Only safe when the run's watcher
  // does not need the caller's thread (the overwrite question); a dialog
  // first calls Cancel and waits for IsRunning() to turn false while it
  // keeps handling events.
  ~ConversionControl();
  ConversionControl(const ConversionControl&) = delete;
  ConversionControl& operator=(const ConversionControl&) = delete;

  // Starts a run that owns `request` and tells `events` what happens. Makes
  // the output folder (with its parents) first; refusal() says why not.
  StartOutcome Start(RunRequest request, RunEvents* events);
  // Asks the run under way to stop at its next check; nothing happens
  // without one.
  void Cancel();

  // Between rows: the rows under way finish, no new one starts until
  // Resume; the run's clock stops once nothing is under way. Nothing
  // happens without a run.
  void Pause();
  void Resume();
  bool IsPaused() const;
  // Paused, and no row is under way any more.
  bool IsHolding() const;

  // True from the start of a run until its worker has returned.
  bool IsRunning() const { return running_; }
  // Running until a cancel is asked for; Idle once the run has told its end.
  RunState State() const { return state_; }
  // Waits for a worker that has returned or is about to.
  void Join();

  // Why the last Start refused (NoOutputFolder).
  const std::string& refusal() const { return refusal_; }

 private:
  std::atomic<RunState> state_{RunState::Idle};
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::string refusal_;
  std::shared_ptr<RunPause> pause_;  // the run's, made at Start
};

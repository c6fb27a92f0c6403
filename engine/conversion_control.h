#pragma once
// Starting and cancelling a run from the Convert/Cancel button, and a clean
// way for the dialog to stop a run before it closes.

#include <atomic>
#include <string>
#include <thread>

#include "engine/conversion_thread.h"

struct ConverterContext;

enum class ConvertOutcome {
  Started,
  CancelRequested,   // a run was under way; it stops at its next check
  Ignored,           // the run is ending anyway
  NoFiles,           // "please add files to convert"
  NoOutputFolder,    // "cannot create output folder"
};

class ConversionControl {
 public:
  explicit ConversionControl(ConverterContext& context) : context_(context) {}
  // Asks a run to stop and waits for it. Only safe when the run's watcher
  // does not need the caller's thread (the overwrite question); a dialog
  // first calls RequestCancel and waits for IsRunning() to turn false while
  // it keeps handling events.
  ~ConversionControl();
  ConversionControl(const ConversionControl&) = delete;
  ConversionControl& operator=(const ConversionControl&) = delete;

  // The button's handler, on the dialog's thread: starts a run over `rows`
  // (each Pending) or asks the one under way to stop. The front end shows
  // what the outcome means; the run tells context.events the rest.
  ConvertOutcome OnConvert(const EntryList& rows);

  // True from the start of a run until its worker has returned.
  bool IsRunning() const { return running_; }
  // The cancel of the button, with nothing shown.
  void RequestCancel();
  // Waits for a worker that has returned or is about to.
  void Join();

  // Why the last OnConvert refused to start (NoOutputFolder).
  const std::string& refusal() const { return refusal_; }

 private:
  ConverterContext& context_;
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::string refusal_;
};

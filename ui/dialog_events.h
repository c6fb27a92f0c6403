#pragma once
// The dialog's side of a run: each record the run sends is queued to the
// dialog's own thread and shown there; the run never waits for the dialog,
// except for the overwrite question, which holds its row until answered.

#include "engine/run_events.h"

class MainWindow;

class DialogEvents : public RunEvents {
 public:
  explicit DialogEvents(MainWindow& dialog) : dialog_(dialog) {}

  void OnRunStarted(const RunStart& start) override;
  void OnRowNamed(const RowNamed& named) override;
  void OnRowStarted(const RowStarted& started) override;
  void OnRowState(const RowRef& entry, EntryState state) override;
  void OnProgress(const ProgressUpdate& update) override;
  void OnRowFinished(const RowFinished& finished) override;
  // Notices go to standard error: the status line belongs to the run.
  void OnNotice(const std::string& text) override;
  void OnHolding(bool holding) override;
  void OnRunFinished(const RunSummary& summary) override;
  OverwriteChoice AskOverwrite(const std::filesystem::path& outputPath) override;

 private:
  template <typename Show>
  void Post(Show&& show);

  MainWindow& dialog_;
};

#include "ui/dialog_events.h"

#include <QMetaObject>
#include <QThread>
#include <cstdio>

#include "ui/main_window.h"

template <typename Show>
void DialogEvents::Post(Show&& show) {
  // Queued even on the dialog's own thread, so records are shown in the
  // order they were sent. A record still queued when the dialog goes is dropped.
  MainWindow* dialog = &dialog_;
  QMetaObject::invokeMethod(
      dialog, [dialog, show = std::forward<Show>(show)] { show(*dialog); }, Qt::QueuedConnection);
}

void DialogEvents::OnRunStarted(const RunStart& start) {
  Post([start](MainWindow& dialog) { dialog.ShowRunStarted(start); });
}
void DialogEvents::OnRowNamed(const RowNamed& named) {
  Post([named](MainWindow& dialog) { dialog.ShowRowNamed(named); });
}
void DialogEvents::OnRowStarted(const RowStarted& started) {
  Post([started](MainWindow& dialog) { dialog.ShowRowStarted(started); });
}
void DialogEvents::OnRowState(const RowRef& entry, EntryState /*state*/) {
  Post([entry](MainWindow& dialog) { dialog.RepaintRow(*entry); });
}
void DialogEvents::OnHolding(bool holding) {
  Post([holding](MainWindow& dialog) { dialog.ShowHolding(holding); });
}
void DialogEvents::OnProgress(const ProgressUpdate& update) {
  Post([update](MainWindow& dialog) { dialog.ShowProgress(update); });
}
void DialogEvents::OnRowFinished(const RowFinished& finished) {
  Post([finished](MainWindow& dialog) { dialog.ShowRowFinished(finished); });
}
void DialogEvents::OnRunFinished(const RunSummary& summary) {
  Post([summary](MainWindow& dialog) { dialog.ShowRunFinished(summary); });
}

void DialogEvents::OnNotice(const std::string& text) { std::fprintf(stderr, "zentavo: %s\n", text.c_str()); }

OverwriteChoice DialogEvents::AskOverwrite(const std::filesystem::path& outputPath) {
  if (QThread::currentThread() == dialog_.thread()) return dialog_.AskOverwrite(outputPath);
  // The row waits while the dialog asks. Records sent before the question
  // are shown before it, as they come first in the dialog's queue; the
  // dialog never waits for the run, so this cannot deadlock.
  OverwriteChoice answer = OverwriteChoice::Skip;
  QMetaObject::invokeMethod(
      &dialog_, [this, &outputPath, &answer] { answer = dialog_.AskOverwrite(outputPath); },
      Qt::BlockingQueuedConnection);
  return answer;
}

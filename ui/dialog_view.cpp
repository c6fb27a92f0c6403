#include "ui/dialog_view.h"

#include <QMetaObject>
#include <cstdio>

#include "ui/audio_converter_dlg.h"

template <typename F>
void DialogView::OnDialogThread(F&& work) const {
  QObject& target = dialog_;
  if (QThread::currentThread() == target.thread()) {
    work();
    return;
  }
  // The worker waits here while the dialog's thread runs `work`; the dialog
  // never waits for the worker, so this cannot deadlock.
  QMetaObject::invokeMethod(&target, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void DialogView::SetFileProgress(uint32_t position) {
  OnDialogThread([&] { dialog_.SetFileProgress(position); });
}
void DialogView::SetFilePercentText(const std::string& text) {
  OnDialogThread([&] { dialog_.SetFilePercentText(QString::fromStdString(text)); });
}
void DialogView::SetTotalRange(uint32_t maximum) {
  OnDialogThread([&] { dialog_.SetTotalRange(maximum); });
}
void DialogView::SetTotalProgress(uint32_t position) {
  OnDialogThread([&] { dialog_.SetTotalProgress(position); });
}
uint32_t DialogView::TotalProgress() const {
  uint32_t position = 0;
  OnDialogThread([&] { position = dialog_.TotalProgress(); });
  return position;
}
void DialogView::SetTotalPercentText(const std::string& text) {
  OnDialogThread([&] { dialog_.SetTotalPercentText(QString::fromStdString(text)); });
}
void DialogView::SetStatusText(const std::string& text) {
  OnDialogThread([&] { dialog_.SetStatusText(QString::fromStdString(text)); });
}
void DialogView::SetFileCountText(const std::string& text) {
  OnDialogThread([&] { dialog_.SetFileCountText(QString::fromStdString(text)); });
}
void DialogView::SetConvertButton(const std::string& text, bool enabled) {
  OnDialogThread([&] { dialog_.SetConvertButton(QString::fromStdString(text), enabled); });
}
void DialogView::RepaintRow(const FileEntry& entry) {
  OnDialogThread([&] { dialog_.RepaintRow(entry); });
}
void DialogView::SetRowReason(const FileEntry& entry, const std::string& reason) {
  OnDialogThread([&] { dialog_.SetRowReason(entry, QString::fromStdString(reason)); });
}
void DialogView::SetRowProgress(const FileEntry& entry, uint32_t position) {
  OnDialogThread([&] { dialog_.SetRowProgress(entry, position); });
}
OverwriteChoice DialogView::AskOverwrite(const std::filesystem::path& outputPath) {
  OverwriteChoice answer = OverwriteChoice::Skip;
  OnDialogThread([&] { answer = dialog_.AskOverwrite(outputPath); });
  return answer;
}
void DialogView::ShowError(const std::string& text, const std::string& caption) {
  OnDialogThread([&] { dialog_.ShowError(QString::fromStdString(text), QString::fromStdString(caption)); });
}
void DialogView::StartTimer(TimerId id) {
  OnDialogThread([&] { dialog_.StartTimer(id); });
}
void DialogView::StopTimer(TimerId id) {
  OnDialogThread([&] { dialog_.StopTimer(id); });
}
void DialogView::SetTimeTexts(const std::string& elapsed, const std::string& remaining,
                              const std::string& total) {
  OnDialogThread([&] {
    dialog_.SetTimeTexts(QString::fromStdString(elapsed), QString::fromStdString(remaining),
                         QString::fromStdString(total));
  });
}

void DialogView::Notice(const std::string& text) { std::fprintf(stderr, "zentavo: %s\n", text.c_str()); }

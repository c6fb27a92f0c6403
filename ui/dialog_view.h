#pragma once
// The dialog side of the engine's view: each call from the worker becomes a
// synchronous call on the dialog's own thread (the worker waits until the
// dialog has done it), and a call made on that thread runs at once.

#include <QObject>
#include <QThread>

#include "engine/conversion_view.h"

class CAudioConverterDlg;

class DialogView : public ConversionView {
 public:
  explicit DialogView(CAudioConverterDlg& dialog) : dialog_(dialog) {}

  void SetFileProgress(uint32_t position) override;
  void SetFilePercentText(const std::string& text) override;
  void SetTotalRange(uint32_t maximum) override;
  void SetTotalProgress(uint32_t position) override;
  uint32_t TotalProgress() const override;
  void SetTotalPercentText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void SetFileCountText(const std::string& text) override;
  void SetConvertButton(const std::string& text, bool enabled) override;
  void RepaintRow(const FileEntry& entry) override;
  void SetRowReason(const FileEntry& entry, const std::string& reason) override;
  void SetRowProgress(const FileEntry& entry, uint32_t position) override;
  // Notices go to standard error: the status line belongs to the run.
  void Notice(const std::string& text) override;
  OverwriteChoice AskOverwrite(const std::filesystem::path& outputPath) override;
  void ShowError(const std::string& text, const std::string& caption) override;
  void StartTimer(TimerId id) override;
  void StopTimer(TimerId id) override;
  void SetTimeTexts(const std::string& elapsed, const std::string& remaining,
                    const std::string& total) override;

 private:
  template <typename F>
  void OnDialogThread(F&& work) const;

  CAudioConverterDlg& dialog_;
};

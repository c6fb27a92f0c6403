#pragma once
// The Options dialog's page for audio CDs: the drive's read offset (given,
// or found from a disc AccurateRip knows and kept per drive), secure
// reading, pre-emphasis, and looking discs up online (names, AccurateRip,
// the front cover).

#include <QWidget>

#include <future>

#include "app/settings.h"
#include "cdaudio/offset_finder.h"

class QLabel;
class QPushButton;
class QTimer;

class OptionsCdPage : public QWidget {
  Q_OBJECT

 public:
  // Edits `settings`, the dialog's copy, as the controls change.
  explicit OptionsCdPage(Settings& settings, QWidget* parent = nullptr);
  ~OptionsCdPage() override;

 private:
  void OnFindOffset();
  void OnSearchDone();

  Settings& settings_;
  QPushButton* findOffset_ = nullptr;
  QLabel* offsetResult_ = nullptr;
  QTimer* poll_ = nullptr;
  std::future<DriveOffsetSearch> search_;  // the disc read off the dialog's thread
};

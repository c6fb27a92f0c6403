#pragma once
// The Options dialog's "Encoding" page: the choices of the target chosen in
// the main window, and only those. It edits the dialog's copy of the
// settings; OK keeps them, Cancel drops them with the copy.

#include <QWidget>

#include "app/settings.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

class OptionsEncodingPage : public QWidget {
  Q_OBJECT

 public:
  OptionsEncodingPage(Settings& settings, QWidget* parent = nullptr);

  // The sections shown, by target: "mp3", "lossy" (AAC and MP3), "flac",
  // "wav", "opus", or "none"; for tests.
  QStringList VisibleSections() const;

 private:
  QWidget* Mp3Section();
  QWidget* LossySection();
  QWidget* FlacSection();
  QWidget* WavSection();
  QWidget* WavPackSection();
  QWidget* OpusSection();

  Settings& settings_;
};

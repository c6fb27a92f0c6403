#pragma once
// The Options dialog's "Loudness" page: off, ReplayGain tags (track, or
// track and album), or normalising to a loudness; and what makes an album.
// It edits the dialog's copy of the settings as its controls change.

#include <QWidget>

#include "app/settings.h"

class QButtonGroup;
class QComboBox;
class QSpinBox;

class OptionsLoudnessPage : public QWidget {
  Q_OBJECT

 public:
  // The choices, in the order of their buttons.
  enum Choice { kOff = 0, kTrack = 1, kAlbum = 2, kNormalize = 3 };

  OptionsLoudnessPage(Settings& settings, QWidget* parent = nullptr);

  QButtonGroup* choices() const { return choices_; }
  QSpinBox* targetLufs() const { return target_; }
  QComboBox* albumBy() const { return albumBy_; }
  QComboBox* levelled() const { return levelled_; }

 private:
  void Store();

  Settings& settings_;
  QButtonGroup* choices_ = nullptr;
  QSpinBox* target_ = nullptr;
  QComboBox* albumBy_ = nullptr;
  QComboBox* levelled_ = nullptr;  // each file, or each album as a whole
};

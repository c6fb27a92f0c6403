#pragma once
// The Options dialog's page for audio CDs: the drive's read offset, secure
// reading, and looking discs up online (names, AccurateRip, the front cover).

#include <QWidget>

#include "app/settings.h"

class OptionsCdPage : public QWidget {
  Q_OBJECT

 public:
  // Edits `settings`, the dialog's copy, as the controls change.
  explicit OptionsCdPage(Settings& settings, QWidget* parent = nullptr);
};

#pragma once
// The Options dialog's page for CUE sheets: where a track's gap goes, and
// whether images with a sheet are always added as their tracks.

#include <QWidget>

#include "app/settings.h"

class OptionsCuePage : public QWidget {
  Q_OBJECT

 public:
  // Edits `settings`, the dialog's copy, as the controls change.
  explicit OptionsCuePage(Settings& settings, QWidget* parent = nullptr);
};

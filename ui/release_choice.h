#pragma once
// The question asked when several MusicBrainz releases match a disc: which
// one names its tracks. Each release is shown as a user tells them apart
// (artist and album, then date, country, track count, medium, the editors'
// note, label and barcode), the first chosen; Cancel names none.

#include <QDialog>
#include <QString>

#include <vector>

#include "cdaudio/musicbrainz.h"

class QListWidget;

class ReleaseChoiceDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ReleaseChoiceDialog(const std::vector<MusicBrainzRelease>& releases, QWidget* parent = nullptr);

  // The row of the release chosen; -1 when none is.
  int chosenRow() const;
  QListWidget* list() const { return list_; }

  // "Artist – Album" and, on a second line, what tells it apart.
  static QString Describe(const MusicBrainzRelease& release);

 private:
  QListWidget* list_ = nullptr;
};

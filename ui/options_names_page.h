#pragma once
// The Options page "Names": how outputs are named (after the source file or
// by a pattern of tags, with a preview of the first row's name), whether
// up-to-date outputs are skipped, whether a playlist is written and what
// becomes of a source once converted. It edits the dialog's copy of the
// settings; a pattern with an error is shown as such and not taken.

#include <QWidget>
#include <memory>

#include "app/settings.h"
#include "tags/tag_record.h"

struct FileEntry;
class QButtonGroup;
class QLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class OptionsNamesPage : public QWidget {
  Q_OBJECT

 public:
  OptionsNamesPage(Settings& settings, QWidget* parent = nullptr);

  // The row whose output name the preview shows (its tags are read now);
  // nullptr: no row.
  void SetPreviewRow(std::shared_ptr<const FileEntry> row);

  QRadioButton* afterSourceButton() const { return afterSource_; }
  QRadioButton* patternButton() const { return byPattern_; }
  QComboBox* patternBox() const { return pattern_; }
  QLabel* preview() const { return preview_; }
  QCheckBox* skipUpToDateBox() const { return skipUpToDate_; }
  QCheckBox* playlistBox() const { return writePlaylist_; }
  QLineEdit* playlistName() const { return playlistName_; }
  QRadioButton* trashButton() const { return trash_; }
  // Outputs in their sources' folders instead of the output folder.
  QRadioButton* besideSourcesButton() const { return besideSources_; }
  // The existing-output choices: 0 Ask, 1 Keep, 2 Overwrite, 3 Keep both.
  QButtonGroup* existingChoice() const { return existing_; }
  // False while the pattern has an error: the dialog cannot be confirmed then.
  bool isValid() const { return valid_; }

 signals:
  void validityChanged(bool valid);

 private:
  // Where outputs go: the output folder, or beside their sources.
  QLayout* MakePlaceLine();
  QWidget* MakeNamingGroup();
  QWidget* MakeLibraryGroup();
  // Ask, skip, overwrite or keep both: the dialog's standing answer to an existing output.
  QWidget* MakeExistingGroup();
  // Takes the controls' pattern into the settings when it has no error,
  // and shows the first row's name or the error.
  void OnPatternChanged();

  Settings& settings_;
  std::shared_ptr<const FileEntry> row_;
  TagRecord rowTags_;
  QRadioButton* besideSources_ = nullptr;
  QRadioButton* afterSource_ = nullptr;
  QRadioButton* byPattern_ = nullptr;
  QComboBox* pattern_ = nullptr;
  QLabel* preview_ = nullptr;
  QCheckBox* skipUpToDate_ = nullptr;
  QCheckBox* writePlaylist_ = nullptr;
  QLineEdit* playlistName_ = nullptr;
  QRadioButton* keep_ = nullptr;
  QRadioButton* trash_ = nullptr;
  QButtonGroup* existing_ = nullptr;
  bool valid_ = true;
};

#pragma once
// The Options dialog: the SoundFont that MIDI sources are rendered with, and
// whether it loads; whether outputs get their sources' tags; whether a run
// goes on after a failed file; whether outputs keep the layout of an added
// folder; how many files a run converts at once. It edits a copy of the
// settings: OK hands the copy back, Cancel, Esc and the close box drop it.
// The controls above are the "General" page; further pages (one per topic)
// edit the same copy through the Settings reference they are built with.

#include <QDialog>

#include "app/settings.h"
#include "ui/template_form.h"
#include "ui/ui_seams.h"

#include <memory>

class ElidedLabel;
class OptionsNamesPage;
class QTabWidget;
struct FileEntry;

class OptionsDialog : public QDialog {
  Q_OBJECT

 public:
  OptionsDialog(Settings settings, const UiSeams& seams, QWidget* parent = nullptr);

  QWidget* control(int id) const { return form_.control(id); }
  // The text beside "Sound font": the loaded path or "No soundfont loaded".
  QString soundFontText() const;
  // The settings as the dialog's controls have them now.
  const Settings& settings() const { return settings_; }
  // The pages, "General" first; a test finds a page's controls through it.
  QTabWidget* pages() const { return pages_; }
  // The row the "Names" page previews the output name of.
  void SetPreviewRow(std::shared_ptr<const FileEntry> row);

 public slots:
  void OnBrowseSoundFont();
  // Refused while a page holds a choice that cannot be used.
  void accept() override;

 private:
  void BindCheckBoxes();
  // Puts the template's controls on the "General" page and OK and Cancel in
  // a row below the pages.
  void ArrangePages();
  // Test-loads the SoundFont and shows the outcome.
  void CheckSoundFont();
  QString SoundFontStartFolder() const;

  Settings settings_;
  const UiSeams& seams_;
  QWidget* general_ = nullptr;  // owned by pages_
  TemplateForm form_;
  QTabWidget* pages_ = nullptr;
  OptionsNamesPage* names_ = nullptr;  // owned by pages_
  ElidedLabel* soundFontText_ = nullptr;
};

// Where Debian's SoundFont packages put their files.
inline constexpr const char* kSystemSoundFonts = "/usr/share/sounds/sf2";

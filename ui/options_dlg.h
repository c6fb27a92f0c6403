#pragma once
// The Options dialog: the SoundFont that MIDI sources are rendered with, and
// whether it loads; whether outputs get their sources' tags; whether a run
// goes on after a failed file; whether outputs keep the layout of an added
// folder; how many files a run converts at once. It works on the main
// dialog's record directly; the values are saved with the other settings when
// the main dialog closes.

#include <QDialog>

#include "ui/template_form.h"
#include "ui/ui_seams.h"

struct ConverterContext;
class ElidedLabel;

class Options : public QDialog {
  Q_OBJECT

 public:
  Options(ConverterContext& context, const UiSeams& seams, QWidget* parent = nullptr);

  QWidget* control(int id) const { return form_.control(id); }
  // The text beside "Sound font": the loaded path or "No soundfont loaded".
  QString soundFontText() const;

 public slots:
  void OnBrowseSoundFont();

 private:
  // Test-loads the SoundFont and shows the outcome.
  void CheckSoundFont();

  ConverterContext& context_;
  const UiSeams& seams_;
  TemplateForm form_;
  ElidedLabel* soundFontText_ = nullptr;
};

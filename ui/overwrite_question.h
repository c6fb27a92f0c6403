#pragma once
// The question about an output file that exists already: Yes or No, once or
// for every further conflict of the run, or Stop to end the run. It names the
// file, with its folder on a line of its own.

#include <filesystem>

#include <QDialog>

#include "engine/run_events.h"
#include "ui/template_form.h"

class QCheckBox;
class ElidedLabel;

class OverwriteQuestion : public QDialog {
  Q_OBJECT

 public:
  explicit OverwriteQuestion(QWidget* parent = nullptr);

  // The file the question is about.
  void SetFile(const std::filesystem::path& outputPath);

  // Skip until a button is pressed; Skip after Stop as well.
  OverwriteChoice answer() const { return answer_; }
  // Stop was pressed: the run is to end.
  bool stopped() const { return stopped_; }

  QWidget* control(int id) const { return form_.control(id); }

 public slots:
  void OnYes();
  void OnNo();
  void OnStop();
  void reject() override;  // Esc and the close box answer No

 private:
  ElidedLabel* name_ = nullptr;
  ElidedLabel* folder_ = nullptr;
  TemplateForm form_;
  QCheckBox* applyToAll_;
  OverwriteChoice answer_ = OverwriteChoice::Skip;
  bool stopped_ = false;
};

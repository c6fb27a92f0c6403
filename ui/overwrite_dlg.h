#pragma once
// The question about an output file that exists already: Yes or No, once or
// for every further conflict of the run.

#include <QDialog>

#include "engine/conversion_view.h"
#include "ui/template_form.h"

class QCheckBox;

class COverwrite : public QDialog {
  Q_OBJECT

 public:
  explicit COverwrite(QWidget* parent = nullptr);

  // Skip until a button is pressed.
  OverwriteChoice answer() const { return answer_; }

  QWidget* control(int id) const { return form_.control(id); }

 public slots:
  void OnYes();
  void OnNo();
  void reject() override;  // Esc and the close box answer No

 private:
  TemplateForm form_;
  QCheckBox* applyToAll_;
  OverwriteChoice answer_ = OverwriteChoice::Skip;
};

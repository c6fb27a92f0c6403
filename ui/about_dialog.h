#pragma once
// The About box: name and version, the ownership notice, the licence, where
// the documentation is installed, and the program icon drawn large.

#include <QDialog>

#include "ui/template_form.h"

class ElidedLabel;

// The folder the build installs the README and the licence text into.
QString DocumentationFolder();

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);

  QWidget* control(int id) const { return form_.control(id); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ElidedLabel* documentation_ = nullptr;
  TemplateForm form_;
};

inline constexpr int kAboutIconSize = 128;

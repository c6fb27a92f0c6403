#pragma once
// The About box: name and version, the ownership notice, a link to the web
// site and the program icon drawn large.

#include <QDialog>

#include "ui/template_form.h"

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  QWidget* control(int id) const { return form_.control(id); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TemplateForm form_;
};

inline constexpr int kAboutIconSize = 128;

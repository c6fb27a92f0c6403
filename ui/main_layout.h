#pragma once
// The main dialog's controls in Qt layouts that keep the template's
// arrangement (Source, Destination, Progress, then Options, OK and Exit):
// the list takes all the room the window has to spare. On a short window (a
// small screen at a large scale) the rate joins the format's line and the
// three times share one line, so that every button stays in view without
// scrolling.

#include <QSize>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;
class QLabel;
class QPushButton;
class TemplateForm;

class MainLayout {
 public:
  // Moves the form's controls from their template places into layouts on
  // `page`.
  MainLayout(QWidget& page, const TemplateForm& form);

  // Roomy where `height` holds the roomy arrangement, else compact.
  void Fit(int height);
  bool compact() const { return compact_; }
  // The line under the list, left of its buttons: the list's totals.
  QLabel* listTotals() const { return listTotals_; }
  // Beside Convert (Cancel during a run): holds a run between rows.
  QPushButton* pauseButton() const { return pauseButton_; }

 private:
  QLabel* listTotals_ = nullptr;
  QPushButton* pauseButton_ = nullptr;
  QWidget* MakeSource();
  QWidget* MakeDestination();
  QWidget* MakeProgress();
  QHBoxLayout* MakeButtonRow();
  void SetCompact(bool compact);
  int MinimumHeight();
  // The fixed texts in front of the fields share one width in a column.
  void AlignLabels();

  QWidget& page_;
  const TemplateForm& form_;
  QVBoxLayout* pageLayout_ = nullptr;
  QHBoxLayout* formatLine_ = nullptr;
  QHBoxLayout* rateLine_ = nullptr;
  QBoxLayout* times_ = nullptr;
  bool compact_ = false;
};

#include "ui/main_layout.h"

#include <QCoreApplication>
#include <QLabel>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/template_form.h"

namespace {

namespace id = dlg::id;

// Dialog units, from the template: buttons keep its width, the format list
// its width where there is room, the list shows a few rows at the least.
constexpr int kButtonWidth = 50;
constexpr int kFormatWidth = 200;
constexpr int kFormatCharacters = 22;  // what the format list keeps when narrow
constexpr int kSmallestListHeight = 28;
constexpr int kBarHeight = 8;
constexpr int kSpacing = 4;  // pixels, between lines and groups
constexpr int kMargin = 6;   // pixels, around the page and inside a group

QGroupBox* Group(const TemplateForm& form, const char* title) {
  return qobject_cast<QGroupBox*>(form.unnamed(title));
}

void Tighten(QLayout* layout) {
  layout->setContentsMargins(kMargin, 0, kMargin, kMargin);  // the title has room of its own
  layout->setSpacing(kSpacing);
}

}  // namespace

MainLayout::MainLayout(QWidget& page, const TemplateForm& form) : page_(page), form_(form) {
  for (int button : {id::kRemove, id::kRemoveAll, id::kAdd, id::kConvert, id::kOptions, id::kOk, id::kCancel,
                     id::kCancelAdding})
    form_.control(button)->setMinimumWidth(form_.units().X(kButtonWidth));
  pageLayout_ = new QVBoxLayout(&page_);
  pageLayout_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  pageLayout_->setSpacing(kSpacing);
  pageLayout_->addWidget(MakeSource(), 1);
  pageLayout_->addWidget(MakeDestination());
  pageLayout_->addWidget(MakeProgress());
  pageLayout_->addLayout(MakeButtonRow());
  form_.ApplyTabOrder();  // moving controls into their groups changed the focus chain
  QWidget::setTabOrder(form_.control(id::kConvert), pauseButton_);
  AlignLabels();
}

QWidget* MainLayout::MakeSource() {
  QGroupBox* group = Group(form_, "Source");
  auto* layout = new QVBoxLayout(group);
  Tighten(layout);
  QWidget* list = form_.control(id::kFileList);
  list->setMinimumHeight(form_.units().Y(kSmallestListHeight));
  layout->addWidget(list, 1);
  auto* buttons = new QHBoxLayout;
  listTotals_ = new QLabel(group);
  listTotals_->setAccessibleName(QCoreApplication::translate("MainWindow", "List totals"));
  buttons->addWidget(listTotals_);
  buttons->addStretch(1);
  for (int button : {id::kRemove, id::kRemoveAll, id::kAdd}) buttons->addWidget(form_.control(button));
  layout->addLayout(buttons);
  return group;
}

QWidget* MainLayout::MakeDestination() {
  QGroupBox* group = Group(form_, "Destination");
  auto* layout = new QVBoxLayout(group);
  Tighten(layout);
  auto* format = form_.get<QComboBox>(id::kFormatCombo);
  format->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  format->setMinimumContentsLength(kFormatCharacters);
  format->setMaximumWidth(std::max(form_.units().X(kFormatWidth), format->minimumSizeHint().width()));
  format->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  formatLine_ = new QHBoxLayout;
  formatLine_->addWidget(form_.unnamed("Output format"));
  formatLine_->addWidget(format, 1);
  formatLine_->addStretch(0);
  // The rate list is as wide as its longest entry in the window's font, for
  // whichever format fills it ("V2 (~190 kbps)" as well as "128 kbps").
  form_.get<QComboBox>(id::kRateCombo)->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  rateLine_ = new QHBoxLayout;
  for (int control : {id::kRateLabel, id::kRateCombo, id::kVbr, id::kQualitySlider})
    rateLine_->addWidget(form_.control(control));
  rateLine_->addStretch(1);
  auto* folderLine = new QHBoxLayout;
  folderLine->addWidget(form_.unnamed("Output folder"));
  QWidget* folder = form_.control(id::kOutputFolder);
  folder->setMaximumWidth(format->maximumWidth());
  folderLine->addWidget(folder, 1);
  folderLine->addWidget(form_.control(id::kBrowseFolder));
  folderLine->addStretch(0);
  folderLine->addSpacing(kMargin * 2);
  QWidget* convert = form_.control(id::kConvert);
  folderLine->addWidget(convert);
  pauseButton_ = new QPushButton(QCoreApplication::translate("MainWindow", "Pause"), group);
  pauseButton_->setObjectName(QStringLiteral("pause"));
  pauseButton_->setAccessibleDescription(
      QCoreApplication::translate("MainWindow", "Lets the files under way finish and starts no new one until Resume"));
  pauseButton_->setMinimumWidth(form_.units().X(kButtonWidth));
  pauseButton_->setEnabled(false);
  folderLine->addWidget(pauseButton_);
  for (QLayout* line : {static_cast<QLayout*>(formatLine_), static_cast<QLayout*>(rateLine_),
                        static_cast<QLayout*>(folderLine)})
    layout->addLayout(line);
  return group;
}

QWidget* MainLayout::MakeProgress() {
  QGroupBox* group = Group(form_, "Progress");
  auto* grid = new QGridLayout(group);
  Tighten(grid);
  grid->addWidget(form_.unnamed("File"), 0, 0);
  grid->addWidget(form_.control(id::kFileCount), 0, 1);
  grid->addWidget(form_.control(id::kFileBar), 0, 2);
  grid->addWidget(form_.control(id::kFilePercent), 0, 3);
  grid->addWidget(form_.unnamed("Total", 0), 1, 0);
  grid->addWidget(form_.control(id::kTotalBar), 1, 2);
  grid->addWidget(form_.control(id::kTotalPercent), 1, 3);
  grid->setColumnStretch(2, 1);
  for (int bar : {id::kFileBar, id::kTotalBar}) {
    QWidget* widget = form_.control(bar);
    widget->setFixedHeight(std::max(form_.units().Y(kBarHeight), widget->minimumSizeHint().height()));
  }
  times_ = new QBoxLayout(QBoxLayout::TopToBottom);
  times_->setSpacing(kSpacing);
  const std::pair<QWidget*, int> times[] = {
      {form_.unnamed("Elapsed"), id::kElapsed}, {form_.unnamed("Remaining"), id::kRemaining},
      {form_.unnamed("Total", 1), id::kTotalTime}};
  for (const auto& [label, value] : times) {
    auto* pair = new QHBoxLayout;
    pair->addWidget(label);
    pair->addWidget(form_.control(value));
    times_->addLayout(pair);
  }
  grid->addLayout(times_, 2, 0, 1, 4, Qt::AlignLeft);
  auto* statusLine = new QHBoxLayout;
  statusLine->addWidget(form_.unnamed("Status:"));
  statusLine->addWidget(form_.control(id::kStatus), 1);
  QWidget* cancelAdding = form_.control(id::kCancelAdding);
  statusLine->addWidget(cancelAdding);
  // The line keeps its height when the Cancel button shows while adding.
  form_.control(id::kStatus)->setMinimumHeight(cancelAdding->sizeHint().height());
  grid->addLayout(statusLine, 3, 0, 1, 4);
  return group;
}

QHBoxLayout* MainLayout::MakeButtonRow() {
  auto* row = new QHBoxLayout;
  row->addWidget(form_.control(id::kOptions));
  row->addStretch(1);
  row->addWidget(form_.control(id::kOk));
  row->addWidget(form_.control(id::kCancel));
  return row;
}

void MainLayout::AlignLabels() {
  // Roomy, the field labels form a column, and so do the time labels; compact,
  // the rate's label and the times follow what is before them.
  QWidget* const fieldLabels[] = {form_.unnamed("Output format"), form_.control(id::kRateLabel),
                                  form_.unnamed("Output folder")};
  QWidget* const timeLabels[] = {form_.unnamed("Elapsed"), form_.unnamed("Remaining"), form_.unnamed("Total", 1)};
  const auto widest = [](QWidget* const(&labels)[3]) {
    int width = 0;
    for (QWidget* label : labels) width = std::max(width, label->sizeHint().width());
    return width;
  };
  const int fieldWidth = widest(fieldLabels);
  const int timeWidth = widest(timeLabels);
  for (QWidget* label : fieldLabels) label->setMinimumWidth(compact_ && label == fieldLabels[1] ? 0 : fieldWidth);
  for (QWidget* label : timeLabels) label->setMinimumWidth(compact_ ? 0 : timeWidth);
  const int valueWidth = form_.control(id::kElapsed)->fontMetrics().horizontalAdvance(QStringLiteral("00:00"));
  for (int value : {id::kElapsed, id::kRemaining, id::kTotalTime})
    form_.control(value)->setMinimumWidth(valueWidth + kSpacing);
}

void MainLayout::SetCompact(bool compact) {
  if (compact == compact_) return;
  compact_ = compact;
  const int rateControls[] = {id::kRateLabel, id::kRateCombo, id::kVbr, id::kQualitySlider};
  QHBoxLayout* from = compact ? rateLine_ : formatLine_;
  QHBoxLayout* to = compact ? formatLine_ : rateLine_;
  int at = compact ? formatLine_->count() - 1 : 0;  // before the format line's stretch
  for (int control : rateControls) {
    from->removeWidget(form_.control(control));
    to->insertWidget(at++, form_.control(control));
  }
  times_->setDirection(compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  times_->setSpacing(compact ? kMargin * 3 : kSpacing);
  AlignLabels();
}

int MainLayout::MinimumHeight() {
  // The groups' layouts tell their new sizes only when they next run, which
  // may be after this question: they are asked afresh.
  for (QGroupBox* group : page_.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
    group->layout()->invalidate();
    group->updateGeometry();
  }
  pageLayout_->invalidate();
  return pageLayout_->minimumSize().height();
}

void MainLayout::Fit(int height) {
  SetCompact(false);
  AlignLabels();  // the rate's label changes with the format
  if (MinimumHeight() > height) SetCompact(true);
}

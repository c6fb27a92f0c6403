#include "ui/accessible_names.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>
#include <array>

#include "ui/template_form.h"

namespace {

namespace id = dlg::id;

QString Tr(const char* text) { return QCoreApplication::translate("MainWindow", text); }

struct Naming {
  int id;
  const char* name;
  const char* description;
};

// Controls whose own text says what they are keep it as their name. On Linux
// a combo box tells its value as its name; its label reaches the reader
// through the buddy relation instead.
const Naming kNamings[] = {
    {id::kFileList, QT_TRANSLATE_NOOP("MainWindow", "Source files"),
     QT_TRANSLATE_NOOP("MainWindow", "The files to convert. Each row tells its state.")},
    {id::kFormatCombo, QT_TRANSLATE_NOOP("MainWindow", "Output format"),
     QT_TRANSLATE_NOOP("MainWindow", "The format the files are converted to")},
    {id::kOutputFolder, QT_TRANSLATE_NOOP("MainWindow", "Output folder"),
     QT_TRANSLATE_NOOP("MainWindow", "Where the converted files go")},
    {id::kBrowseFolder, QT_TRANSLATE_NOOP("MainWindow", "Choose the output folder"),
     QT_TRANSLATE_NOOP("MainWindow", "Opens a folder chooser")},
    {id::kQualitySlider, QT_TRANSLATE_NOOP("MainWindow", "Quality"), ""},
    {id::kFileBar, QT_TRANSLATE_NOOP("MainWindow", "File progress"),
     QT_TRANSLATE_NOOP("MainWindow", "How far the file being converted is")},
    {id::kTotalBar, QT_TRANSLATE_NOOP("MainWindow", "Total progress"),
     QT_TRANSLATE_NOOP("MainWindow", "How much of all the files' audio is converted")},
    {id::kFileCount, QT_TRANSLATE_NOOP("MainWindow", "File number"),
     QT_TRANSLATE_NOOP("MainWindow", "The file being converted, of all files")},
    {id::kFilePercent, QT_TRANSLATE_NOOP("MainWindow", "File percent"), ""},
    {id::kTotalPercent, QT_TRANSLATE_NOOP("MainWindow", "Total percent"), ""},
    {id::kElapsed, QT_TRANSLATE_NOOP("MainWindow", "Elapsed"),
     QT_TRANSLATE_NOOP("MainWindow", "Time since the conversion started")},
    {id::kRemaining, QT_TRANSLATE_NOOP("MainWindow", "Remaining"),
     QT_TRANSLATE_NOOP("MainWindow", "Time the conversion is expected to take still")},
    {id::kTotalTime, QT_TRANSLATE_NOOP("MainWindow", "Total"),
     QT_TRANSLATE_NOOP("MainWindow", "Time the whole conversion is expected to take")},
    {id::kStatus, QT_TRANSLATE_NOOP("MainWindow", "Status"),
     QT_TRANSLATE_NOOP("MainWindow", "What the program is doing or last did")},
    {id::kRateCombo, "", QT_TRANSLATE_NOOP("MainWindow", "The bit rate or quality of the converted files")},
    {id::kConvert, "",
     QT_TRANSLATE_NOOP("MainWindow", "Converts every file in the list; Cancel while a conversion runs")},
    {id::kAdd, "", QT_TRANSLATE_NOOP("MainWindow", "Adds files to the list")},
    {id::kRemove, "", QT_TRANSLATE_NOOP("MainWindow", "Removes the selected files from the list")},
    {id::kRemoveAll, "", QT_TRANSLATE_NOOP("MainWindow", "Empties the list")},
    {id::kOptions, "", QT_TRANSLATE_NOOP("MainWindow", "Settings for the conversion")},
    {id::kOk, "", QT_TRANSLATE_NOOP("MainWindow", "Keeps the settings and closes the window")},
    {id::kCancel, "", QT_TRANSLATE_NOOP("MainWindow", "Closes the window")},
    {id::kCancelAdding, "", QT_TRANSLATE_NOOP("MainWindow", "Stops adding files")},
};

// The fixed texts in front of fields: the field is their buddy.
void SetBuddies(const TemplateForm& form) {
  const std::pair<const char*, int> buddies[] = {{"Output format", id::kFormatCombo},
                                                 {"Output folder", id::kOutputFolder}};
  for (const auto& [text, field] : buddies)
    if (auto* label = qobject_cast<QLabel*>(form.unnamed(text))) label->setBuddy(form.control(field));
  if (auto* rate = form.get<QLabel>(id::kRateLabel)) rate->setBuddy(form.control(id::kRateCombo));
}

constexpr int kMarkSize = 12;

QColor MarkColour(EntryState state) {
  switch (state) {
    case EntryState::Decoding:
    case EntryState::Encoding:
      return QColor(0x34, 0x65, 0xA4);
    case EntryState::Done:
      return QColor(0x3B, 0x7D, 0x06);
    case EntryState::Failed:
      return QColor(0xC0, 0x10, 0x10);
    case EntryState::Skipped:
      return QColor(0x6E, 0x70, 0x6B);
    case EntryState::Pending:
      break;
  }
  return {};
}

// A white sign on the state's colour: a triangle under way, a tick done, a
// cross failed, a bar skipped.
QPainterPath MarkSign(EntryState state) {
  QPainterPath sign;
  switch (state) {
    case EntryState::Decoding:
    case EntryState::Encoding:
      sign.addPolygon(QPolygonF({QPointF(4.5, 3.5), QPointF(9, 6), QPointF(4.5, 8.5), QPointF(4.5, 3.5)}));
      break;
    case EntryState::Done:
      sign.moveTo(3, 6.5);
      sign.lineTo(5.2, 8.6);
      sign.lineTo(9, 3.8);
      break;
    case EntryState::Failed:
      sign.moveTo(4, 4);
      sign.lineTo(8, 8);
      sign.moveTo(8, 4);
      sign.lineTo(4, 8);
      break;
    case EntryState::Skipped:
      sign.moveTo(3.5, 6);
      sign.lineTo(8.5, 6);
      break;
    case EntryState::Pending:
      break;
  }
  return sign;
}

QPixmap PaintMark(EntryState state, qreal ratio) {
  QPixmap pixmap(QSize(kMarkSize, kMarkSize) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  const QColor colour = MarkColour(state);
  if (!colour.isValid()) return pixmap;
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 1));
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(0.5, 0.5, kMarkSize - 1, kMarkSize - 1));
  painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(state == EntryState::Decoding || state == EntryState::Encoding ? QBrush(Qt::white)
                                                                                  : QBrush());
  painter.drawPath(MarkSign(state));
  return pixmap;
}

}  // namespace

void NameMainControls(const TemplateForm& form) {
  for (const Naming& naming : kNamings) {
    QWidget* control = form.control(naming.id);
    if (control == nullptr) continue;
    if (naming.name[0] != '\0') control->setAccessibleName(Tr(naming.name));
    if (naming.description[0] != '\0') control->setAccessibleDescription(Tr(naming.description));
  }
  // A button with only an icon tells what it does when pointed at, too.
  form.control(id::kBrowseFolder)
      ->setToolTip(QCoreApplication::translate("MainWindow", "Choose the output folder"));
  if (auto* rate = form.get<QLabel>(id::kRateLabel))
    form.control(id::kRateCombo)->setAccessibleName(rate->text());
  SetBuddies(form);
}

QString StateText(EntryState state) {
  switch (state) {
    case EntryState::Pending:
      return QCoreApplication::translate("MainWindow", "waiting");
    case EntryState::Decoding:
      return QCoreApplication::translate("MainWindow", "decoding");
    case EntryState::Encoding:
      return QCoreApplication::translate("MainWindow", "encoding");
    case EntryState::Done:
      return QCoreApplication::translate("MainWindow", "converted");
    case EntryState::Failed:
      return QCoreApplication::translate("MainWindow", "failed");
    case EntryState::Skipped:
      return QCoreApplication::translate("MainWindow", "skipped");
  }
  return {};
}

QIcon StateMark(EntryState state) {
  static std::array<QIcon, 6> marks;
  QIcon& mark = marks.at(static_cast<size_t>(state) % marks.size());
  if (mark.isNull())
    for (qreal ratio : {1.0, 2.0, 3.0}) mark.addPixmap(PaintMark(state, ratio));
  return mark;
}

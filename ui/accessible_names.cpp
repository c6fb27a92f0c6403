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
    {id::kFileList, "Source files", "The files to convert. Each row tells its state."},
    {id::kFormatCombo, "Output format", "The format the files are converted to"},
    {id::kOutputFolder, "Output folder", "Where the converted files go"},
    {id::kBrowseFolder, "Choose the output folder", "Opens a folder chooser"},
    {id::kQualitySlider, "Quality", ""},
    {id::kFileBar, "File progress", "How far the file being converted is"},
    {id::kTotalBar, "Total progress", "How much of all the files' audio is converted"},
    {id::kFileCount, "File number", "The file being converted, of all files"},
    {id::kFilePercent, "File percent", ""},
    {id::kTotalPercent, "Total percent", ""},
    {id::kElapsed, "Elapsed", "Time since the conversion started"},
    {id::kRemaining, "Remaining", "Time the conversion is expected to take still"},
    {id::kTotalTime, "Total", "Time the whole conversion is expected to take"},
    {id::kStatus, "Status", "What the program is doing or last did"},
    {id::kRateCombo, "", "The bit rate or quality of the converted files"},
    {id::kConvert, "", "Converts every file in the list; Cancel while a conversion runs"},
    {id::kAdd, "", "Adds files to the list"},
    {id::kRemove, "", "Removes the selected files from the list"},
    {id::kRemoveAll, "", "Empties the list"},
    {id::kOptions, "", "Settings for the conversion"},
    {id::kOk, "", "Keeps the settings and closes the window"},
    {id::kCancel, "", "Closes the window"},
    {id::kCancelAdding, "", "Stops adding files"},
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
    case EntryState::Encoding: return QColor(0x34, 0x65, 0xA4);
    case EntryState::Done: return QColor(0x3B, 0x7D, 0x06);
    case EntryState::Failed: return QColor(0xC0, 0x10, 0x10);
    case EntryState::Skipped: return QColor(0x6E, 0x70, 0x6B);
    case EntryState::Pending: break;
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
    case EntryState::Pending: break;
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
  painter.setBrush(state == EntryState::Decoding || state == EntryState::Encoding ? QBrush(Qt::white) : QBrush());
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
  form.control(id::kBrowseFolder)->setToolTip(Tr("Choose the output folder"));
  if (auto* rate = form.get<QLabel>(id::kRateLabel)) form.control(id::kRateCombo)->setAccessibleName(rate->text());
  SetBuddies(form);
}

QString StateText(EntryState state) {
  switch (state) {
    case EntryState::Pending: return Tr("waiting");
    case EntryState::Decoding: return Tr("decoding");
    case EntryState::Encoding: return Tr("encoding");
    case EntryState::Done: return Tr("converted");
    case EntryState::Failed: return Tr("failed");
    case EntryState::Skipped: return Tr("skipped");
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

// What assistive technology is told about the main dialog: every field is
// named by its label and never by its value, the bars and times by what they
// measure, the Format cell by its format's name, and each row's state in
// words as well as in colour, with a mark that a selected row keeps.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "probe/file_entry.h"
#include "resources/dialog_templates.h"
#include "ui/accessible_names.h"
#include "ui/file_list_model.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"
#include "ui/source_list.h"
#include "ui_fixture.h"

namespace id = dlg::id;

namespace {

// The label a reader announces with a control: its labelled-by relation where
// it has one (how Linux names a combo box; a group box is a relation too, of
// another role), else its name.
QString LabelOf(QObject* object) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
  if (face == nullptr) return "(none)";
  for (const auto& [label, relation] : face->relations(QAccessible::Label))
    if (label != nullptr && label->role() == QAccessible::StaticText) return label->text(QAccessible::Name);
  return face->text(QAccessible::Name);
}

QString AccessibleDescription(QObject* object) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
  return face != nullptr ? face->text(QAccessible::Description) : QString("(none)");
}

void SelectFormat(MainWindow& dialog, AudioFormat format) {
  auto* combo = qobject_cast<QComboBox*>(dialog.control(id::kFormatCombo));
  combo->setCurrentIndex(combo->findData(ToInt(format)));
}

TEST(Accessibility, ControlsAreNamedByWhatTheyAre) {
  uitest::App();
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  SelectFormat(dialog, AudioFormat::Mp3);
  const std::pair<int, const char*> names[] = {
      {id::kFileList, "Source files"},     {id::kFormatCombo, "Output format"},
      {id::kRateCombo, "Bit rate"},        {id::kOutputFolder, "Output folder"},
      {id::kBrowseFolder, "Choose the output folder"},
      {id::kFileBar, "File progress"},     {id::kTotalBar, "Total progress"},
      {id::kElapsed, "Elapsed"},           {id::kRemaining, "Remaining"},
      {id::kTotalTime, "Total"},           {id::kStatus, "Status"},
      {id::kConvert, "Convert"},           {id::kOptions, "Options"},
      {id::kOk, "OK"},                     {id::kCancel, "Exit"},
  };
  for (const auto& [control, name] : names) {
    EXPECT_EQ(LabelOf(dialog.control(control)), name) << control;
    EXPECT_FALSE(AccessibleDescription(dialog.control(control)).isEmpty()) << control;
  }
  // A combo box is named by its label, whatever its value, and follows the
  // label when that changes.
  SelectFormat(dialog, AudioFormat::Ogg);
  EXPECT_EQ(LabelOf(dialog.control(id::kRateCombo)), "Quality");
  EXPECT_EQ(LabelOf(dialog.control(id::kFormatCombo)), "Output format");
  EXPECT_EQ(dialog.control(id::kRateCombo)->accessibleName(), "Quality");
  dialog.reject();
}

TEST(Accessibility, RowsTellTheirFormatAndStateInWords) {
  uitest::App();
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  FileListModel& model = *dialog.fileModel();
  struct Row {
    AudioFormat format;
    const char* codec;
    EntryState state;
    const char* formatName;
    const char* stateText;
  };
  const Row rows[] = {
      {AudioFormat::Flac, "", EntryState::Pending, "FLAC", "waiting"},
      {AudioFormat::Mp3, "", EntryState::Done, "MP3", "converted"},
      {AudioFormat::None, "OPUS", EntryState::Failed, "OPUS", "failed"},
      {AudioFormat::Wav, "", EntryState::Skipped, "WAV", "skipped"},
  };
  for (const Row& row : rows) {
    auto entry = std::make_shared<FileEntry>();
    entry->path = uitest::Home() / (std::string(row.formatName) + ".x");
    entry->format = ToInt(row.format);
    entry->codecName = row.codec;
    entry->state = row.state;
    model.Append(entry);
  }
  QCoreApplication::processEvents();  // the view lays its rows out
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(dialog.fileList());
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->tableInterface(), nullptr);
  constexpr int kFormat = static_cast<int>(ListColumn::Format);
  constexpr int kName = static_cast<int>(ListColumn::Filename);
  for (int r = 0; r < static_cast<int>(std::size(rows)); ++r) {
    SCOPED_TRACE(rows[r].formatName);
    QAccessibleInterface* format = list->tableInterface()->cellAt(r, kFormat);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->text(QAccessible::Name), rows[r].formatName);
    QAccessibleInterface* name = list->tableInterface()->cellAt(r, kName);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(QAccessible::Description), rows[r].stateText);
    const QString tip = model.data(model.index(r, kName), Qt::ToolTipRole).toString();
    EXPECT_EQ(tip.endsWith(rows[r].stateText), rows[r].state != EntryState::Pending) << tip.toStdString();
  }

  // The mark beside the name differs by state and shows on a selected row,
  // whose background colour the selection hides.
  dialog.fileList()->selectAll();
  QCoreApplication::processEvents();
  const QImage shot = dialog.fileList()->viewport()->grab().toImage();
  const QRect doneName = dialog.fileList()->visualRect(model.index(1, kName));
  const QImage done = StateMark(EntryState::Done).pixmap(12).toImage();
  const QImage failed = StateMark(EntryState::Failed).pixmap(12).toImage();
  EXPECT_NE(done, failed);
  EXPECT_NE(done.pixelColor(6, 6), QColor(Qt::transparent));
  // The names are empty: whatever differs from the selection's colour at
  // the start of the cell is the mark (drawn tinted as a selected icon).
  const QColor highlight = shot.pixelColor(shot.width() - 2, doneName.center().y() * shot.height() /
                                                                 dialog.fileList()->viewport()->height());
  int marked = 0;
  for (int x = doneName.left(); x < doneName.left() + 24; ++x)
    for (int y = doneName.top(); y <= doneName.bottom(); ++y) {
      const QColor seen = shot.pixelColor(x * shot.width() / dialog.fileList()->viewport()->width(),
                                          y * shot.height() / dialog.fileList()->viewport()->height());
      marked += std::abs(seen.red() - highlight.red()) + std::abs(seen.green() - highlight.green()) +
                    std::abs(seen.blue() - highlight.blue()) > 90;
    }
  const bool markShown = marked > 10;
  EXPECT_TRUE(markShown);
  dialog.reject();
}

}  // namespace

namespace {

// A field's name comes from its label or its own accessible name, never from
// its value or the group around it; a button's may be its text.
QString FieldName(QWidget* widget) {
  const bool field = qobject_cast<QComboBox*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                     qobject_cast<QAbstractSpinBox*>(widget);
  if (!field) return LabelOf(widget);
  if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  for (const auto& [label, relation] : face->relations(QAccessible::Label))
    if (label != nullptr && label->role() == QAccessible::StaticText) return label->text(QAccessible::Name);
  return {};
}

// Every control the Tab key reaches, with no name a reader could say.
QStringList UnnamedFocusable(QWidget& window) {
  QStringList unnamed;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(&window) || !widget->isEnabledTo(&window))
      continue;
    // A combo box's line edit and a spin box's are parts of their box.
    if (qobject_cast<QComboBox*>(widget->parentWidget()) || qobject_cast<QAbstractSpinBox*>(widget->parentWidget()))
      continue;
    if (FieldName(widget).trimmed().isEmpty())
      unnamed << QStringLiteral("%1 %2").arg(widget->metaObject()->className(), widget->objectName());
  }
  return unnamed;
}

TEST(Accessibility, EveryFocusableControlHasAName) {
  uitest::App();
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  for (AudioFormat format : {AudioFormat::Mp3, AudioFormat::Flac, AudioFormat::Ogg}) {
    SelectFormat(dialog, format);
    EXPECT_EQ(UnnamedFocusable(dialog).join(", ").toStdString(), "") << FormatInfo(format).shortName;
    uitest::WithOptions(dialog, [&](OptionsDialog& options) {
      auto* pages = options.findChild<QTabWidget*>();
      ASSERT_NE(pages, nullptr);
      for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        // Fields that only show once their switch is on are named all the same.
        for (QWidget* field : pages->widget(page)->findChildren<QWidget*>()) field->setEnabled(true);
        EXPECT_EQ(UnnamedFocusable(options).join(", ").toStdString(), "") << pages->tabText(page).toStdString();
      }
      options.reject();
    });
  }
  dialog.reject();
}

}  // namespace

// What a desktop user does with the list without the buttons: Delete and
// Ctrl+A, the context menu with its entries, the Add button's menu once there
// is more than one way of adding, and opening folders in the file manager.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "resources/dialog_templates.h"
#include "support/held_rows.h"
#include "ui/main_window.h"
#include "ui/source_list.h"
#include "ui/file_list_model.h"
#include "ui_fixture.h"

namespace fs = std::filesystem;
namespace id = dlg::id;

namespace {

QStringList Texts(const QMenu* menu) {
  QStringList texts;
  for (const QAction* action : menu->actions()) texts.push_back(action->isSeparator() ? "-" : action->text());
  return texts;
}

QAction* Entry(const QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (action->text() == text) return action;
  return nullptr;
}

class ListHabits : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    dialog = std::make_unique<MainWindow>(nullptr, MediaLayerOutputTypes(), script.Make());
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    fs::create_directories(dir / "in sub");
    for (const char* name : {"a", "b", "c"})
      paths.push_back(QString::fromStdString(uitest::WriteSineWav(dir / "in sub" / (std::string(name) + ".wav"), 0.1).string()));
    dialog->AddFiles(paths);
    ASSERT_TRUE(uitest::WaitFor([&] { return !dialog->isAdding(); }));  // probed off the dialog's thread
    ASSERT_EQ(model().rowCount(), 3);
  }
  void TearDown() override { dialog->reject(); }

  FileListModel& model() const { return *dialog->fileModel(); }
  SourceList* list() const { return dialog->fileList(); }

  fixture::TempDir dir;
  uitest::ScriptedSeams script;
  QStringList paths;
  std::unique_ptr<MainWindow> dialog;
};

TEST_F(ListHabits, DeleteRemovesTheSelectionAndCtrlASelectsAll) {
  list()->setFocus();
  // Delete without a selection does nothing.
  list()->clearSelection();
  QTest::keyClick(list(), Qt::Key_Delete);
  EXPECT_EQ(model().rowCount(), 3);

  list()->setCurrentIndex(model().index(1, 0));
  QTest::keyClick(list(), Qt::Key_Delete);
  EXPECT_EQ(model().rowCount(), 2);
  EXPECT_EQ(model().data(model().index(0, static_cast<int>(ListColumn::Filename)), Qt::DisplayRole), "a");
  EXPECT_EQ(model().data(model().index(1, static_cast<int>(ListColumn::Filename)), Qt::DisplayRole), "c");

  QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(list()->selectionModel()->selectedRows().size(), 2);
  QTest::keyClick(list(), Qt::Key_Delete);
  EXPECT_EQ(model().rowCount(), 0);

  // Delete elsewhere keeps to that control: in the folder field it edits.
  dialog->AddFiles(paths);
  ASSERT_TRUE(uitest::WaitFor([&] { return !dialog->isAdding(); }));  // probed off the dialog's thread
  list()->selectAll();
  auto* folder = qobject_cast<QLineEdit*>(dialog->control(id::kOutputFolder));
  folder->setFocus();
  folder->setCursorPosition(0);
  const QString before = folder->text();
  QTest::keyClick(folder, Qt::Key_Delete);
  EXPECT_EQ(folder->text(), before.mid(1));
  EXPECT_EQ(model().rowCount(), 3);
}

TEST_F(ListHabits, ContextMenuOffersTheListCommandsAndOpensFolders) {
  QMenu* menu = dialog->listMenu();
  EXPECT_EQ(Texts(menu), QStringList({"Add files\u2026", "Add folder\u2026", "Add CD tracks", "-", "Remove", "Remove all", "-",
                                      "Open containing folder", "Open output folder", "-",
                                      "Show log\u2026", "&About Zentavo Audio Converter..."}));
  EXPECT_EQ(Entry(menu, "Remove")->shortcut(), QKeySequence(QKeySequence::Delete));

  // A right click on a row pops the menu up there, with that row current.
  const QRect row = list()->visualRect(model().index(2, 1));
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row.center());
  QContextMenuEvent click(QContextMenuEvent::Mouse, row.center(), list()->viewport()->mapToGlobal(row.center()));
  QApplication::sendEvent(list()->viewport(), &click);
  EXPECT_EQ(QApplication::activePopupWidget(), menu);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
  EXPECT_EQ(list()->currentIndex().row(), 2);

  // Open containing folder shows the source's folder; the output folder
  // only when it exists.
  ASSERT_TRUE(Entry(menu, "Open containing folder")->isEnabled());
  Entry(menu, "Open containing folder")->trigger();
  ASSERT_EQ(script.opened.size(), 1u);
  EXPECT_EQ(script.opened[0], QUrl::fromLocalFile(QString::fromStdString((dir / "in sub").string())));

  auto* folder = qobject_cast<QLineEdit*>(dialog->control(id::kOutputFolder));
  folder->setText(QString::fromStdString((dir / "not yet").string()));
  EXPECT_FALSE(dialog->openOutputFolderAction()->isEnabled());
  dialog->openOutputFolderAction()->trigger();
  EXPECT_EQ(script.opened.size(), 1u);
  // After a run the folder is there, and the window's own menu offers it too.
  qobject_cast<QComboBox*>(dialog->control(id::kFormatCombo))
      ->setCurrentIndex(qobject_cast<QComboBox*>(dialog->control(id::kFormatCombo))->findData(ToInt(AudioFormat::Wav)));
  qobject_cast<QPushButton*>(dialog->control(id::kConvert))->click();
  ASSERT_TRUE(uitest::WaitForRunEnd(*dialog));
  EXPECT_TRUE(fs::exists(dir / "not yet" / "a.wav"));
  EXPECT_TRUE(dialog->actions().contains(dialog->openOutputFolderAction()));
  ASSERT_TRUE(dialog->openOutputFolderAction()->isEnabled());
  dialog->openOutputFolderAction()->trigger();
  ASSERT_EQ(script.opened.size(), 2u);
  EXPECT_EQ(script.opened[1], QUrl::fromLocalFile(QString::fromStdString((dir / "not yet").string())));

  // Remove and Remove all from the menu.
  list()->setCurrentIndex(model().index(0, 0));
  Entry(menu, "Remove")->trigger();
  EXPECT_EQ(model().rowCount(), 2);
  Entry(menu, "Remove all")->trigger();
  EXPECT_EQ(model().rowCount(), 0);
  EXPECT_FALSE(Entry(menu, "Open containing folder")->isEnabled());

  // Add files… asks for files as the Add button does.
  script.files.push_back({paths[0]});
  Entry(menu, "Add files\u2026")->trigger();
  ASSERT_TRUE(uitest::WaitFor([&] { return !dialog->isAdding(); }));
  EXPECT_EQ(model().rowCount(), 1);
}

// Each way of adding joins both menus; while a run uses the rows every way of
// changing them is off.
TEST_F(ListHabits, WaysOfAddingShareTheAddButtonsMenuAndTheListsMenu) {
  auto* add = qobject_cast<QPushButton*>(dialog->control(id::kAdd));
  EXPECT_EQ(add->menu(), dialog->addMenu());
  int triggered = 0;
  auto* other = new QAction("Add something else", dialog.get());
  QObject::connect(other, &QAction::triggered, [&] { ++triggered; });
  dialog->AddSourceAction(other);
  EXPECT_EQ(Texts(dialog->addMenu()), QStringList({"Add files\u2026", "Add folder\u2026", "Add CD tracks", "Add something else"}));
  EXPECT_EQ(Texts(dialog->listMenu()).mid(0, 5),
            QStringList({"Add files\u2026", "Add folder\u2026", "Add CD tracks", "Add something else", "-"}));

  // The button opens its menu below itself.
  QTimer::singleShot(0, [&] {
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_EQ(shown, dialog->addMenu());
    if (shown != nullptr) {
      EXPECT_GE(shown->geometry().top(), add->mapToGlobal(QPoint(0, 0)).y());
      shown->close();
    }
  });
  add->click();

  const std::vector<QString> commands = {"Add files\u2026", "Add CD tracks", "Add something else", "Remove",
                                         "Remove all"};
  for (int i = 0; i < 8; ++i) paths.push_back(QString::fromStdString(uitest::WriteSineWav(dir / "in sub" / ("long" + std::to_string(i) + ".wav"), 1).string()));
  dialog->AddFiles(paths);
  ASSERT_TRUE(uitest::WaitFor([&] { return !dialog->isAdding(); }));  // probed off the dialog's thread
  qobject_cast<QLineEdit*>(dialog->control(id::kOutputFolder))->setText(QString::fromStdString((dir / "out").string()));
  fixture::HeldRows held;  // the run lasts until cancelled
  qobject_cast<QPushButton*>(dialog->control(id::kConvert))->click();
  ASSERT_TRUE(dialog->conversion().IsRunning());
  for (const QString& command : commands) EXPECT_FALSE(Entry(dialog->listMenu(), command)->isEnabled()) << command.toStdString();
  const int listed = model().rowCount();
  list()->setFocus();
  list()->selectAll();
  QTest::keyClick(list(), Qt::Key_Delete);
  EXPECT_EQ(model().rowCount(), listed);
  qobject_cast<QPushButton*>(dialog->control(id::kConvert))->click();  // Cancel
  ASSERT_TRUE(uitest::WaitForRunEnd(*dialog));
  for (const QString& command : commands) EXPECT_TRUE(Entry(dialog->listMenu(), command)->isEnabled()) << command.toStdString();
  other->trigger();
  EXPECT_EQ(triggered, 1);
}

}  // namespace

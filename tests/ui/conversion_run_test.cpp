// Whole runs through the dialog on real files: the texts and colours of a
// run, the overwrite question, Cancel, the refused starts, a failed row and
// closing the dialog while the worker is busy.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <csignal>
#include <thread>

#include <QAccessible>
#include <QButtonGroup>
#include <QAccessibleInterface>
#include <QPalette>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <set>

#include "probe/file_detection.h"
#include "resources/dialog_templates.h"
#include "support/held_rows.h"
#include "support/media_fixture.h"
#include "ui/main_window.h"
#include "ui/source_list.h"
#include "ui/file_list_model.h"
#include "ui/options_dialog.h"
#include "ui/options_names_page.h"
#include "ui/overwrite_question.h"
#include "ui/stop_signals.h"
#include "ui_fixture.h"

namespace fs = std::filesystem;
namespace id = dlg::id;

namespace {

const QColor kDoneGreen(0xD0, 0xF0, 0xD0);

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    dialog = std::make_unique<MainWindow>(nullptr, MediaLayerOutputTypes(), script.Make());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    SetOutputFolder(dir / "out");
  }
  void TearDown() override {
    if (dialog) dialog->reject();
  }

  void SetOutputFolder(const fs::path& folder) {
    qobject_cast<QLineEdit*>(dialog->control(id::kOutputFolder))->setText(QString::fromStdString(folder.string()));
  }
  void SelectFormat(AudioFormat format) {
    auto* combo = qobject_cast<QComboBox*>(dialog->control(id::kFormatCombo));
    combo->setCurrentIndex(combo->findData(ToInt(format)));
  }
  std::vector<fs::path> AddSines(const std::vector<std::string>& names, double seconds) {
    std::vector<fs::path> paths;
    QStringList list;
    for (const std::string& name : names) {
      paths.push_back(uitest::WriteSineWav(dir / "in" / (name + ".wav"), seconds));
      list.push_back(QString::fromStdString(paths.back().string()));
    }
    dialog->AddFiles(list);
    EXPECT_TRUE(uitest::WaitFor([this] { return !dialog->isAdding(); }));
    return paths;
  }
  QPushButton* Button(int controlId) const { return qobject_cast<QPushButton*>(dialog->control(controlId)); }
  QString Label(int controlId) const { return qobject_cast<QLabel*>(dialog->control(controlId))->text(); }
  bool WaitForRunEnd() {
    return uitest::WaitForRunEnd(*dialog);
  }
  // No unfinished output, no private folder of a run, no intermediate file.
  void ExpectNothingUnfinished() const {
    for (const fs::path& folder : {dir / "out", uitest::SettingsFolder()}) {
      if (!fs::exists(folder)) continue;
      for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        EXPECT_FALSE(name.find("zentavo-partial") != std::string::npos || name.starts_with("zentavo-run-") ||
                     name == "output.wav")
            << item.path();
      }
    }
  }
  // Until a row is held at its first stage: the run is under way.
  bool WaitUntilHeld(const fixture::HeldRows& held) {
    return uitest::WaitFor([&held] { return held.Waiting() > 0; });
  }
  int DoneRows() const {
    int done = 0;
    for (const auto& entry : dialog->fileModel()->Entries()) done += entry->state == EntryState::Done;
    return done;
  }

  fixture::TempDir dir;
  uitest::ScriptedSeams script;
  std::unique_ptr<MainWindow> dialog;

 private:
  bool made_ = [this] {
    fs::create_directories(dir / "in");
    return true;
  }();
};

// Answers overwrite questions as they come, from a script.
class Answerer {
 public:
  struct Answer {
    bool yes;
    bool all;
    bool stop = false;
  };
  explicit Answerer(std::vector<Answer> answers, std::function<void(OverwriteQuestion&)> look = {})
      : answers_(std::move(answers)), look_(std::move(look)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }
  int asked() const { return asked_; }

 private:
  void Poll() {
    auto* question = qobject_cast<OverwriteQuestion*>(QApplication::activeModalWidget());
    if (question == nullptr || !question->isVisible()) return;
    if (asked_ == 0) uitest::Screenshot(*question, "overwrite-question");
    if (look_) look_(*question);
    const Answer answer = static_cast<size_t>(asked_) < answers_.size() ? answers_[static_cast<size_t>(asked_)]
                                                                        : Answer{false, false};
    ++asked_;
    qobject_cast<QCheckBox*>(question->control(id::kApplyToAll))->setChecked(answer.all);
    const int button = answer.stop ? id::kStop : answer.yes ? id::kOk : id::kCancel;
    qobject_cast<QPushButton*>(question->control(button))->click();
  }

  std::vector<Answer> answers_;
  std::function<void(OverwriteQuestion&)> look_;
  int asked_ = 0;
  QTimer timer_;
};

// A run takes its settings when it starts: whatever the user changes while
// it goes on (target, rate, folder, every option) waits for the next run,
// and the status line says so.
TEST_F(RunTest, ChangesDuringARunApplyToTheNextRun) {
  dialog->settings().lanes = 2;
  SelectFormat(AudioFormat::Mp3);
  auto* vbr = qobject_cast<QCheckBox*>(dialog->control(id::kVbr));
  if (vbr->isChecked()) vbr->click();  // constant rates
  auto* rate = qobject_cast<QComboBox*>(dialog->control(id::kRateCombo));
  ASSERT_GE(rate->findData(128), 0);
  rate->setCurrentIndex(rate->findData(128));
  const std::vector<std::string> names = {"One", "Two", "Three", "Four"};
  AddSines(names, 3.0);
  fixture::HeldRows held;  // until every change is made
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitUntilHeld(held));
  ASSERT_TRUE(uitest::WaitFor([this] { return dialog->statusText().startsWith("Converting"); }));
  ASSERT_TRUE(dialog->conversion().IsRunning());

  SelectFormat(AudioFormat::Wav);
  EXPECT_EQ(dialog->statusText(), kChangesApplyToNextRun);
  SetOutputFolder(dir / "other");
  SelectFormat(AudioFormat::Mp3);
  rate->setCurrentIndex(rate->findData(320));
  SelectFormat(AudioFormat::Wav);
  uitest::WithOptions(*dialog, [](OptionsDialog& options) {
    for (int box : {id::kCopyTags, id::kKeepGoing, id::kKeepFolders})
      qobject_cast<QCheckBox*>(options.control(box))->click();
    qobject_cast<QSpinBox*>(options.control(id::kLanes))->setValue(1);
    qobject_cast<QPushButton*>(options.control(id::kOk))->click();
  });
  EXPECT_TRUE(dialog->conversion().IsRunning());
  held.Release();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_TRUE(dialog->statusText().startsWith("done: ")) << dialog->statusText().toStdString();

  // Every output as the run began: MP3 at 128 kbps in the first folder.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::unique_ptr<FileEntry> output = AddFile(dir / "out" / (name + ".mp3"));
    ASSERT_TRUE(output);
    EXPECT_NEAR(output->bitRate, 128000, 8000);
  }
  EXPECT_FALSE(fs::exists(dir / "other"));

  // The next run has the new ones.
  EXPECT_FALSE(dialog->settings().copyTags);
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  for (const std::string& name : names) EXPECT_TRUE(fs::exists(dir / "other" / (name + ".wav"))) << name;
  ExpectNothingUnfinished();
  // The log kept what the back-ends said.
  EXPECT_TRUE(dialog->diagnostics().Lines().filter(QStringLiteral("info: Wrote ")).size() >= 8);
  dialog->reject();
  dialog.reset();
  fs::remove_all(uitest::SettingsFolder());  // the next test starts afresh
}

TEST_F(RunTest, ConvertsEveryRowAndShowsTheRun) {
  const auto sources = AddSines({"one", "two", "three"}, 1.0);
  uitest::Screenshot(*dialog, "main-before-run");
  for (AudioFormat target : {AudioFormat::Flac, AudioFormat::Wav}) {
    SCOPED_TRACE(ToInt(target));
    SelectFormat(target);
    Button(id::kConvert)->click();
    // At once: Cancel, and the list cannot be changed under the worker.
    EXPECT_EQ(Button(id::kConvert)->text(), "Cancel");
    EXPECT_FALSE(Button(id::kAdd)->isEnabled());
    EXPECT_FALSE(Button(id::kRemove)->isEnabled());
    EXPECT_FALSE(Button(id::kRemoveAll)->isEnabled());
    EXPECT_FALSE(dialog->fileList()->header()->sectionsClickable());
    // Add and drops are refused while the run goes on.
    script.files.push_back({QString::fromStdString(sources[0].string())});
    dialog->OnAdd();
    dialog->AddFiles({QString::fromStdString(sources[0].string())});
    EXPECT_EQ(dialog->fileModel()->rowCount(), 3);

    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Button(id::kConvert)->text(), "Convert");
    EXPECT_TRUE(Button(id::kConvert)->isEnabled());
    EXPECT_TRUE(Button(id::kAdd)->isEnabled());
    EXPECT_TRUE(dialog->fileList()->header()->sectionsClickable());
    EXPECT_TRUE(dialog->statusText().startsWith("done: ")) << dialog->statusText().toStdString();
    EXPECT_EQ(Label(id::kFileCount), "3 / 3");
    EXPECT_EQ(Label(id::kFilePercent), "100%");
    EXPECT_EQ(Label(id::kTotalPercent), "100%");
    EXPECT_TRUE(script.messages.empty());

    // Every cell of every row is light green.
    const FileListModel& model = *dialog->fileModel();
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < kListColumnCount; ++column)
        EXPECT_EQ(model.data(model.index(row, column), Qt::BackgroundRole).value<QColor>(), kDoneGreen);

    const std::string extension = target == AudioFormat::Flac ? ".flac" : ".wav";
    for (const char* name : {"one", "two", "three"}) {
      const auto decoded = fixture::DecodeWithMediaLayer(dir / "out" / (name + extension));
      ASSERT_TRUE(decoded) << name;
      EXPECT_NEAR(static_cast<double>(decoded->frames()), 44100.0, 1.0);
    }
  }
  uitest::Screenshot(*dialog, "main-after-run");
}

TEST_F(RunTest, OverwriteQuestionAnsweredYesNoAndNoForAll) {
  const auto sources = AddSines({"a", "b", "c"}, 0.2);
  SelectFormat(AudioFormat::Wav);
  fs::create_directories(dir / "out");
  for (const char* name : {"a", "b", "c"}) fixture::WriteText(dir / "out" / (std::string(name) + ".wav"), "old");
  const auto old = [&](const char* name) {
    return fixture::ReadBytes(dir / "out" / (std::string(name) + ".wav")).size() == 3;
  };

  {
    // Yes, then No: each conflict asks again.
    Answerer answerer({{true, false}, {false, false}, {false, false}});
    Button(id::kConvert)->click();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(answerer.asked(), 3);
    EXPECT_FALSE(old("a"));
    EXPECT_TRUE(old("b"));
    EXPECT_TRUE(old("c"));
    EXPECT_EQ(dialog->statusText(), "done: 1 converted, 2 skipped");
    // Kept files show as skipped, with why.
    FileListModel& model = *dialog->fileModel();
    EXPECT_EQ(model.Entries()[1]->state, EntryState::Skipped);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::BackgroundRole).value<QColor>(), RowColour(EntryState::Skipped, QPalette()));
    EXPECT_EQ(model.data(model.index(1, 3), Qt::ToolTipRole).toString().toStdString(),
              (dir / "out" / "b.wav").string() + " exists and was kept");
  }
  {
    // No for all: one question, every conflict of the run skipped. The user
    // thinks for over a second; the run waits, and that time is not the run's.
    fixture::WriteText(dir / "out" / "a.wav", "old");
    Answerer answerer({{false, true}}, [](OverwriteQuestion&) { QTest::qWait(1300); });
    Button(id::kConvert)->click();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(answerer.asked(), 1);
    EXPECT_EQ(Label(id::kElapsed), "0:00");
    EXPECT_TRUE(old("a") && old("b") && old("c"));
    EXPECT_EQ(DoneRows(), 0);
  }
  {
    // The next run asks again; Yes for all replaces everything after one question.
    Answerer answerer({{true, true}});
    Button(id::kConvert)->click();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(answerer.asked(), 1);
    EXPECT_FALSE(old("a") || old("b") || old("c"));
    EXPECT_EQ(DoneRows(), 3);
  }
}

// The question names the file and its folder, and Stop keeps the file and
// ends the run there.
TEST_F(RunTest, OverwriteQuestionNamesTheFileAndStopEndsTheRun) {
  AddSines({"first", "taken name", "last"}, 0.5);
  SelectFormat(AudioFormat::Wav);
  // One file at a time: the first file is done before the question comes (on
  // several lanes it may still be under way, and Stop cancels it).
  dialog->settings().lanes = 1;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  fixture::WriteText(out / "taken name.wav", "old");
  QStringList shown;
  Answerer answerer({{false, false, true}}, [&](OverwriteQuestion& question) {
    for (int line : {id::kConflictName, id::kConflictFolder})
      shown.push_back(qobject_cast<QLabel*>(question.control(line))->text());
    EXPECT_TRUE(qobject_cast<QPushButton*>(question.control(id::kCancel))->isDefault());
    EXPECT_FALSE(qobject_cast<QPushButton*>(question.control(id::kOk))->isDefault());
  });
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(answerer.asked(), 1);
  EXPECT_EQ(shown, QStringList({"taken name.wav", QString::fromStdString(out.string())}));
  EXPECT_EQ(fixture::ReadBytes(out / "taken name.wav").size(), 3u);
  EXPECT_TRUE(fs::exists(out / "first.wav"));
  EXPECT_FALSE(fs::exists(out / "last.wav"));
  EXPECT_EQ(DoneRows(), 1);
  EXPECT_TRUE(script.messages.empty());
  EXPECT_TRUE(Button(id::kConvert)->isEnabled());
}

// Esc never closes the window: idle it does nothing, during a run it cancels
// the run as the Cancel button does, and the list stays.
TEST_F(RunTest, EscCancelsARunAndKeepsTheWindow) {
  AddSines({"l1", "l2", "l3"}, 1.0);
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->fileModel()->rowCount(), 3);
  EXPECT_TRUE(script.questions.empty());

  fixture::HeldRows held;
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitUntilHeld(held));
  ASSERT_TRUE(uitest::WaitFor([this] { return dialog->statusText().startsWith("Converting"); }));
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(script.questions.empty());
  EXPECT_TRUE(dialog->statusText().startsWith("canceled: ")) << dialog->statusText().toStdString();
  EXPECT_EQ(dialog->fileModel()->rowCount(), 3);
  EXPECT_EQ(DoneRows(), 0);
  ExpectNothingUnfinished();
}

// Stop in the overwrite question ends the run at once on any number of
// lanes: no further question, rows under way cancelled, nothing half-made.
TEST_F(RunTest, StopEndsARunOfSeveralLanesAtOnce) {
  const std::vector<std::string> names = {"c1", "c2", "c3", "c4", "c5", "c6"};
  AddSines(names, 2.0);
  SelectFormat(AudioFormat::Flac);
  dialog->settings().lanes = 3;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  for (const std::string& name : names) fixture::WriteText(out / (name + ".flac"), "old");
  Answerer answerer({{false, false, true}});
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(answerer.asked(), 1);
  EXPECT_TRUE(dialog->statusText().startsWith("canceled: ")) << dialog->statusText().toStdString();
  for (const std::string& name : names) EXPECT_EQ(fixture::ReadBytes(out / (name + ".flac")).size(), 3u) << name;
  EXPECT_EQ(DoneRows(), 0);
  ExpectNothingUnfinished();
}

TEST_F(RunTest, CancelStopsTheRun) {
  AddSines({"l1", "l2", "l3", "l4", "l5"}, 1.0);
  fixture::HeldRows held;  // no row can end before the cancel
  Button(id::kConvert)->click();
  ASSERT_EQ(Button(id::kConvert)->text(), "Cancel");
  Button(id::kConvert)->click();
  EXPECT_EQ(Button(id::kConvert)->text(), "Convert");
  EXPECT_FALSE(Button(id::kConvert)->isEnabled());
  // A second press finds the button disabled and changes nothing.
  QTest::mouseClick(Button(id::kConvert), Qt::LeftButton);
  EXPECT_EQ(dialog->statusText(), "canceled");  // until the run has ended and can count
  ASSERT_TRUE(WaitForRunEnd());
  // The end of the run keeps saying so, and the bars stay where work stopped.
  EXPECT_TRUE(dialog->statusText().startsWith("canceled: ")) << dialog->statusText().toStdString();
  EXPECT_TRUE(Button(id::kConvert)->isEnabled());
  EXPECT_TRUE(Button(id::kAdd)->isEnabled());
  EXPECT_NE(Label(id::kTotalPercent), "100%");
  EXPECT_EQ(DoneRows(), 0);
  EXPECT_TRUE(script.messages.empty());  // a cancelled run reports no error
  ExpectNothingUnfinished();
}

TEST_F(RunTest, RefusedStartsSayWhy) {
  Button(id::kConvert)->click();
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_EQ(script.messages[0].text, "please add files to convert");
  EXPECT_EQ(script.messages[0].caption, "Zentavo Audio Converter");
  EXPECT_EQ(script.messages[0].icon, QMessageBox::Warning);
  EXPECT_EQ(Button(id::kConvert)->text(), "Convert");

  AddSines({"x"}, 0.1);
  fixture::WriteText(dir / "blocker", "a file where a folder should be");
  SetOutputFolder(dir / "blocker" / "parent" / "out");
  Button(id::kConvert)->click();
  ASSERT_EQ(script.messages.size(), 2u);
  EXPECT_TRUE(script.messages[1].text.startsWith("cannot create output folder\ncannot create output folder " +
                                                 QString::fromStdString((dir / "blocker" / "parent" / "out").string())))
      << script.messages[1].text.toStdString();
  EXPECT_EQ(script.messages[1].caption, "Zentavo Audio Converter");
  EXPECT_EQ(script.messages[1].icon, QMessageBox::Critical);
  EXPECT_FALSE(dialog->conversion().IsRunning());
  EXPECT_EQ(dialog->conversion().State(), RunState::Idle);
  EXPECT_EQ(Button(id::kConvert)->text(), "Convert");
  EXPECT_EQ(dialog->statusText(), "ready");

  // A nested new folder is made, as mkdir -p would.
  SelectFormat(AudioFormat::Flac);  // an earlier test of this program may have saved another
  SetOutputFolder(dir / "missing" / "parent" / "out");
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_TRUE(fs::exists(dir / "missing" / "parent" / "out" / "x.flac"));
  EXPECT_EQ(script.messages.size(), 2u);
}

// A failed row: its own colour, the reason as its tooltip and in the error
// box with the file's name; the run stops there unless Options says go on.
TEST_F(RunTest, AFailedRowShowsWhyAndTheRunSaysHowItEnded) {
  for (const bool keepGoing : {false, true}) {
    SCOPED_TRACE(keepGoing);
    dialog->fileModel()->Clear();
    script.messages.clear();
    fs::remove_all(dir / "out");
    const auto sources = AddSines({"first", "gone", "kept"}, 0.2);
    fs::remove(sources[1]);  // listed, then deleted: its decode fails
    dialog->settings().keepGoing = keepGoing;  // the Options check box
    // One file at a time, so the file after the failed one is surely not yet
    // under way (files already under way would finish).
    dialog->settings().lanes = 1;
    Button(id::kConvert)->click();
    ASSERT_TRUE(WaitForRunEnd());
    ASSERT_EQ(script.messages.size(), 1u);
    const QString text = script.messages[0].text;
    EXPECT_TRUE(text.startsWith("unable to encode file\n" + QString::fromStdString(sources[1].string()) + ": "))
        << text.toStdString();
    EXPECT_EQ(script.messages[0].caption, "Zentavo Audio Converter");
    EXPECT_EQ(dialog->statusText(), keepGoing ? "done: 2 converted, 1 failed" : "stopped: 1 converted, 1 failed, 1 not started");
    // The failed row's audio leaves the total: a run that went on ends full.
    if (keepGoing) {
      EXPECT_EQ(Label(id::kTotalPercent), "100%");
      EXPECT_EQ(Label(id::kRemaining), "0:00");
    } else {
      EXPECT_NE(Label(id::kTotalPercent), "100%");
    }
    EXPECT_TRUE(Button(id::kAdd)->isEnabled());

    FileListModel& model = *dialog->fileModel();
    EXPECT_EQ(model.Entries()[1]->state, EntryState::Failed);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::BackgroundRole).value<QColor>(), RowColour(EntryState::Failed, QPalette()));
    const QString tip = model.data(model.index(1, 2), Qt::ToolTipRole).toString();
    EXPECT_FALSE(tip.isEmpty());
    EXPECT_TRUE(text.endsWith(tip)) << tip.toStdString();
    EXPECT_EQ(model.Entries()[2]->state, keepGoing ? EntryState::Done : EntryState::Pending);
    EXPECT_TRUE(model.data(model.index(2, 2), Qt::ToolTipRole).toString().isEmpty());
    ExpectNothingUnfinished();
    uitest::Screenshot(*dialog, keepGoing ? "main-failed-row-kept-going" : "main-failed-row-stopped");
  }
  // Every state has its own colour, the list's own only for a pending row.
  std::set<QRgb> colours;
  for (EntryState state : {EntryState::Decoding, EntryState::Encoding, EntryState::Done, EntryState::Failed,
                           EntryState::Skipped})
    colours.insert(RowColour(state, QPalette()).rgb());
  EXPECT_EQ(colours.size(), 5u);
  EXPECT_FALSE(RowColour(EntryState::Pending, QPalette()).isValid());
}

// The total bar counts audio seconds: a row of 10 s weighs a tenth of one of
// 100 s, and a failed row's seconds leave the total, so the bar and the
// times reach their ends.
TEST_F(RunTest, TheTotalBarWeighsRowsByTheirAudioAndEndsFull) {
  QStringList rows;
  for (const auto& [name, seconds] : {std::pair{"ten", 10.0}, {"gone", 50.0}, {"hundred", 100.0}})
    rows << QString::fromStdString(uitest::WriteSineWav(dir / "in" / (std::string(name) + ".wav"), seconds).string());
  dialog->AddFiles(rows);
  ASSERT_TRUE(uitest::WaitFor([this] { return !dialog->isAdding(); }));
  ASSERT_EQ(dialog->fileModel()->rowCount(), 3);
  fs::remove(dir / "in" / "gone.wav");  // listed at 50 s, gone before the run
  SelectFormat(AudioFormat::Flac);
  dialog->settings().keepGoing = true;
  dialog->settings().lanes = 1;

  auto* bar = qobject_cast<QProgressBar*>(dialog->control(id::kTotalBar));
  std::vector<std::pair<int, int>> shown;  // value, maximum
  QStringList titles;  // as the task bar sees the window
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
    shown.emplace_back(value, bar->maximum());
    titles << dialog->windowTitle();
  });
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  ASSERT_FALSE(shown.empty());
  // The short row alone done: 10 s of 160, or of 110 once the failed row left.
  const bool tenthShown = std::any_of(shown.begin(), shown.end(), [](const auto& s) {
    return s.first == 10 && (s.second == 160 || s.second == 110);
  });
  EXPECT_TRUE(tenthShown);
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i].first, shown[i - 1].first) << i;
  EXPECT_EQ(bar->maximum(), 110);
  EXPECT_EQ(bar->value(), 110);
  EXPECT_EQ(Label(id::kTotalPercent), "100%");
  EXPECT_EQ(Label(id::kRemaining), "0:00");
  EXPECT_EQ(Label(id::kTotalTime), Label(id::kElapsed));
  EXPECT_EQ(dialog->statusText(), "done: 2 converted, 1 failed");
  EXPECT_TRUE(titles.contains("9 % — Zentavo Audio Converter") || titles.contains("6 % — Zentavo Audio Converter"))
      << titles.join(", ").toStdString();
  EXPECT_EQ(dialog->windowTitle(), "Zentavo Audio Converter");
}

TEST_F(RunTest, OggTargetConvertsWithItsStageProgress) {
  AddSines({"vorbis"}, 6.0);
  SelectFormat(AudioFormat::Ogg);
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_TRUE(dialog->statusText().startsWith("done: ")) << dialog->statusText().toStdString();
  EXPECT_EQ(DoneRows(), 1);
  EXPECT_GT(fs::file_size(dir / "out" / "vorbis.ogg"), 1000u);
}

// Closing while the worker runs asks first; No (also Enter's answer) goes on
// with the run, Yes cancels it, waits for it and writes the settings.
class CloseDuringRun : public RunTest, public ::testing::WithParamInterface<int> {};

TEST_P(CloseDuringRun, AsksThenCancelsWaitsAndSaves) {
  AddSines({"l1", "l2", "l3", "l4"}, 2.0);
  SelectFormat(AudioFormat::Flac);
  fs::remove(uitest::SettingsFile());
  // Rows wait at their first stage until let go: closed while l1 is held,
  // l1 goes on while the question waits, l4 is surely not done at the end.
  fixture::HeldRows held;
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitUntilHeld(held));
  ASSERT_TRUE(uitest::WaitFor([this] { return dialog->statusText().startsWith("Converting"); }));
  ASSERT_TRUE(dialog->conversion().IsRunning());
  const auto close = [this] {
    switch (GetParam()) {
      case 0: Button(id::kOk)->click(); break;
      case 1: Button(id::kCancel)->click(); break;
      case 2:
        QApplication::setActiveWindow(dialog.get());  // a window shortcut
        QTest::keyClick(dialog.get(), Qt::Key_Q, Qt::ControlModifier);
        break;
      case 3: dialog->close(); break;
    }
  };
  // While the question is open the run goes on, so the clock rightly counts
  // that time: it is conversion time, not the user's.
  script.whileAsked = [&] {
    const QString before = Label(id::kTotalPercent);
    held.Release("l1");
    EXPECT_TRUE(uitest::WaitFor([&] { return Label(id::kTotalPercent) != before; }, 20000));
    // A second close while the question waits asks nothing more.
    close();
  };
  close();  // no answer scripted: the default
  ASSERT_EQ(script.questions.size(), 1u);
  EXPECT_EQ(script.questions[0].text, "A conversion is running. Cancel it and quit?");
  EXPECT_EQ(script.questions[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(script.questions[0].defaultButton, QMessageBox::No);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->conversion().IsRunning());
  EXPECT_EQ(Button(id::kConvert)->text(), "Cancel");
  EXPECT_FALSE(fs::exists(uitest::SettingsFile()));

  script.whileAsked = nullptr;
  script.answers.push_back(QMessageBox::Yes);
  close();
  EXPECT_EQ(script.questions.size(), 2u);
  EXPECT_FALSE(dialog->conversion().IsRunning());
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->conversion().State(), RunState::Idle);
  EXPECT_TRUE(fs::exists(uitest::SettingsFile()));
  EXPECT_LE(DoneRows(), 1);
  ExpectNothingUnfinished();
  dialog.reset();  // nothing left running under it
}

std::string WayName(const ::testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"OkButton", "ExitButton", "CtrlQ", "CloseBox"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryWay, CloseDuringRun, ::testing::Values(0, 1, 2, 3), WayName);

// The run only queues what it tells the dialog: it goes on to its end while
// the dialog's thread is busy elsewhere, and the dialog shows it all later.
TEST_F(RunTest, TheRunNeverWaitsForABusyDialog) {
  AddSines({"one", "two"}, 1.0);
  SelectFormat(AudioFormat::Flac);
  Button(id::kConvert)->click();
  // This thread handles no events until the run is over.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dialog->conversion().IsRunning() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(dialog->conversion().IsRunning()) << "the run waited for the dialog";
  EXPECT_EQ(Button(id::kConvert)->text(), "Cancel");  // nothing shown yet
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_TRUE(dialog->statusText().startsWith("done: ")) << dialog->statusText().toStdString();
  EXPECT_EQ(Label(id::kFileCount), "2 / 2");
  EXPECT_EQ(Label(id::kFilePercent), "100%");
  EXPECT_EQ(Label(id::kTotalPercent), "100%");
  EXPECT_EQ(Button(id::kConvert)->text(), "Convert");
  EXPECT_EQ(DoneRows(), 2);
}

// SIGTERM (as a session's end sends it) closes the window as Exit does, with
// no question: the run is cancelled and waited for, nothing half-made stays,
// and the settings are written. The handlers stay for the rest of this
// process, which runs this test alone.
TEST_F(RunTest, AStopSignalClosesAsExitDoesWithoutAsking) {
  AddSines({"s1", "s2", "s3"}, 1.0);
  SelectFormat(AudioFormat::Flac);
  fs::remove(uitest::SettingsFile());
  CloseOnStopSignals(*dialog);
  fixture::HeldRows held;
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitUntilHeld(held));
  ASSERT_TRUE(uitest::WaitFor([this] { return dialog->statusText().startsWith("Converting"); }));
  ASSERT_TRUE(dialog->conversion().IsRunning());

  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_TRUE(uitest::WaitFor([this] { return !dialog->isVisible(); }));
  EXPECT_TRUE(script.questions.empty());
  EXPECT_FALSE(dialog->conversion().IsRunning());
  EXPECT_EQ(dialog->conversion().State(), RunState::Idle);
  EXPECT_TRUE(fs::exists(uitest::SettingsFile()));
  EXPECT_EQ(DoneRows(), 0);
  ExpectNothingUnfinished();
}

// After a run, a change of the list clears the run's figures; an add's
// message stays until the next add or run, and goes when rows are removed.
TEST_F(RunTest, TextsOfTheListAsItWasDoNotStay) {
  AddSines({"a", "b"}, 0.2);
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(dialog->statusText(), "done: 2 converted");
  EXPECT_EQ(Label(id::kTotalPercent), "100%");
  const auto expectNoFigures = [this] {
    EXPECT_EQ(Label(id::kTotalPercent), "- %");
    EXPECT_EQ(Label(id::kFilePercent), "- %");
    EXPECT_EQ(Label(id::kFileCount), "- / -");
    for (int time : {id::kElapsed, id::kRemaining, id::kTotalTime}) EXPECT_EQ(Label(time), "--:--");
    for (int bar : {id::kFileBar, id::kTotalBar})
      EXPECT_EQ(qobject_cast<QProgressBar*>(dialog->control(bar))->value(), 0);
  };
  AddSines({"c"}, 0.2);
  EXPECT_EQ(dialog->statusText(), "ready");
  expectNoFigures();

  fixture::WriteText(dir / "in" / "broken.mp3", "no audio here");
  dialog->AddFiles({QString::fromStdString((dir / "in" / "broken.mp3").string())});
  ASSERT_TRUE(uitest::WaitFor([this] { return !dialog->isAdding(); }));
  const QString notAdded = dialog->statusText();
  EXPECT_TRUE(notAdded.contains("broken.mp3")) << notAdded.toStdString();
  dialog->fileList()->clearSelection();
  EXPECT_FALSE(Button(id::kRemove)->isEnabled());  // nothing selected
  dialog->fileList()->selectionModel()->select(dialog->fileModel()->index(0, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(dialog->statusText(), notAdded);  // a selection changes nothing
  ASSERT_TRUE(Button(id::kRemove)->isEnabled());
  Button(id::kRemove)->click();
  EXPECT_EQ(dialog->statusText(), "ready");

  // A run's end text goes with Remove all as well.
  SetOutputFolder(dir / "out2");  // no conflicts, no question
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_NE(dialog->statusText(), "ready");
  Button(id::kRemoveAll)->click();
  EXPECT_EQ(dialog->statusText(), "ready");
  expectNoFigures();
}

// Rows converted side by side: each one under way tells its own percentage
// in the file name's tooltip; once it ends, the tooltip is what it was.
TEST_F(RunTest, ARowUnderWayShowsItsPercentageInItsTooltip) {
  const auto sources = AddSines({"side"}, 0.2);
  FileListModel& model = *dialog->fileModel();
  const std::shared_ptr<FileEntry> row = model.Entries()[0];
  FileEntry& entry = *row;
  const QModelIndex name = model.index(0, static_cast<int>(ListColumn::Filename));
  entry.state = EntryState::Decoding;
  dialog->SetRowProgress(row, 427);
  EXPECT_EQ(model.data(name, Qt::ToolTipRole).toString().toStdString(),
            "42% \u2014 " + sources[0].string() + "\ndecoding");
  entry.state = EntryState::Done;
  EXPECT_EQ(model.data(name, Qt::ToolTipRole).toString().toStdString(), sources[0].string() + "\nconverted");
}

// After a run with a failure, Convert offers the rows that did not convert:
// no question about the outputs already made. No converts every row again,
// Cancel nothing.
TEST_F(RunTest, ConvertAfterAFailureOffersTheRowsLeft) {
  const auto sources = AddSines({"first", "broken", "third"}, 0.2);
  const auto original = fs::path(sources[1]).replace_extension(".kept");
  fs::rename(sources[1], original);  // listed, then gone: its decode fails
  SelectFormat(AudioFormat::Flac);
  dialog->settings().lanes = 1;
  dialog->settings().keepGoing = false;
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  ASSERT_EQ(dialog->statusText(), "stopped: 1 converted, 1 failed, 1 not started");
  // Each row says in words how it ended, in its State cell and to a reader.
  FileListModel& model = *dialog->fileModel();
  const QString state[] = {model.data(model.index(0, kStateColumn), Qt::DisplayRole).toString(),
                           model.data(model.index(1, kStateColumn), Qt::DisplayRole).toString(),
                           model.data(model.index(2, kStateColumn), Qt::DisplayRole).toString()};
  EXPECT_EQ(state[0], "converted");
  EXPECT_TRUE(state[1].startsWith("failed: ") && state[1].size() > 8) << state[1].toStdString();
  EXPECT_EQ(state[2], "waiting");
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(dialog->fileList());
  ASSERT_NE(list->tableInterface(), nullptr);
  EXPECT_EQ(list->tableInterface()->cellAt(1, kStateColumn)->text(QAccessible::Name), state[1]);
  fs::rename(original, sources[1]);  // mended

  script.answers = {QMessageBox::Cancel};
  Button(id::kConvert)->click();
  ASSERT_EQ(script.questions.size(), 1u);
  EXPECT_EQ(script.questions[0].text.toStdString(),
            "2 files did not convert in the last run. Convert only those?\n\nYes: only those\n"
            "No: every file in the list");
  EXPECT_EQ(script.questions[0].defaultButton, QMessageBox::Yes);
  EXPECT_FALSE(dialog->conversion().IsRunning());

  script.answers = {QMessageBox::Yes};
  Answerer never({});  // any overwrite question would be answered No, and counted
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(never.asked(), 0);
  EXPECT_EQ(dialog->statusText(), "done: 2 converted");
  EXPECT_EQ(DoneRows(), 3);
  // Every row converted: nothing to offer, nothing asked.
  Button(id::kConvert)->click();
  EXPECT_EQ(script.questions.size(), 2u);
  ASSERT_TRUE(WaitForRunEnd());
}

// The progress area's values reach a screen reader: each label is named by
// what it measures and describes itself with what it shows.
TEST_F(RunTest, ScreenReadersHearTheValuesOfTheProgressArea) {
  AddSines({"one", "two"}, 0.3);
  SelectFormat(AudioFormat::Flac);
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  const std::pair<int, const char*> labels[] = {{id::kStatus, "Status"},       {id::kElapsed, "Elapsed"},
                                                {id::kRemaining, "Remaining"}, {id::kTotalTime, "Total"},
                                                {id::kFileCount, "File number"}, {id::kTotalPercent, "Total percent"}};
  for (const auto& [control, name] : labels) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(dialog->control(control));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), name);
    const QString shown = control == id::kStatus ? dialog->statusText() : Label(control);
    EXPECT_EQ(face->text(QAccessible::Description), shown) << name;
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->control(id::kStatus))->text(QAccessible::Description),
            "done: 2 converted");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog->control(id::kFileCount))->text(QAccessible::Description),
            "2 / 2");
}

// The status line and the file bar follow a row still under way: a long row
// that outlasts the short ones after it is the one named at the end.
TEST_F(RunTest, TheStatusLineNamesARowStillUnderWay) {
  const auto longOne = uitest::WriteSineWav(dir / "in" / "long.wav", 120.0);
  dialog->AddFiles({QString::fromStdString(longOne.string())});
  ASSERT_TRUE(uitest::WaitFor([this] { return !dialog->isAdding(); }));
  AddSines({"s1", "s2", "s3"}, 0.1);
  SelectFormat(AudioFormat::Ogg);  // the slowest encoder: the long row outlasts the short ones
  dialog->settings().lanes = 2;
  Answerer none({});  // no output exists; a question would be a fault, and never hangs the test
  Button(id::kConvert)->click();
  // The short rows all end while the long one goes on (it is cancelled once
  // they have, so the test never waits for it).
  const bool shortDone = uitest::WaitFor([this] {
    const auto rows = dialog->fileModel()->Entries();
    return std::all_of(rows.begin() + 1, rows.end(), [](const auto& r) { return r->state == EntryState::Done; }) ||
           !dialog->conversion().IsRunning();
  });
  ASSERT_TRUE(shortDone);
  if (dialog->fileModel()->Entries()[0]->state != EntryState::Done) {
    QTest::qWait(300);  // a tick or so, for the last records to be shown
    EXPECT_TRUE(dialog->statusText().contains("long.wav")) << dialog->statusText().toStdString();
    // The long row's State cell: its stage and how far it is, over a bar.
    FileListModel& model = *dialog->fileModel();
    const QString words = model.data(model.index(0, kStateColumn), Qt::DisplayRole).toString();
    EXPECT_TRUE((words.startsWith("decoding ") || words.startsWith("encoding ")) && words.endsWith(" %"))
        << words.toStdString();
    EXPECT_GE(model.data(model.index(0, kStateColumn), kRowPercentRole).toInt(), 0);
    EXPECT_EQ(model.data(model.index(1, kStateColumn), kRowPercentRole).toInt(), -1);  // done: no bar
    uitest::Screenshot(*dialog, "main-row-under-way");
  }
  ASSERT_TRUE(dialog->conversion().IsRunning()) << "the long row ended before the short ones";
  Button(id::kConvert)->click();  // Cancel
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(Label(id::kRemaining), "--:--");  // nothing left to estimate after Cancel
  EXPECT_EQ(none.asked(), 0);
}

// Options' standing answer to existing outputs: Keep skips them and
// Overwrite replaces them, neither asking; Ask asks as before.
TEST_F(RunTest, TheStandingChoiceForExistingFilesAnswersWithoutAsking) {
  AddSines({"a", "b"}, 0.2);
  SelectFormat(AudioFormat::Flac);
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  const fs::path out = dir / "out" / "a.flac";
  ASSERT_TRUE(fs::exists(out));
  struct Case {
    uint16_t choice;
    const char* ending;
    bool replaced;
    bool numbered = false;  // the new output beside the old one, "a (2).flac"
  };
  for (const Case& c : {Case{1, "done: 0 converted, 2 skipped", false}, Case{2, "done: 2 converted", true},
                        Case{3, "done: 2 converted", false, true}}) {
    SCOPED_TRACE(c.choice);
    uitest::WithOptions(*dialog, [&](OptionsDialog& options) {
      auto* names = options.findChild<OptionsNamesPage*>();
      ASSERT_NE(names, nullptr);
      names->existingChoice()->button(c.choice)->click();
      options.accept();
    });
    ASSERT_EQ(dialog->settings().existingFiles, c.choice);
    fixture::WriteText(out, "an older output");
    Answerer asked({});
    Button(id::kConvert)->click();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(asked.asked(), 0);
    EXPECT_EQ(dialog->statusText(), c.ending);
    EXPECT_EQ(fs::file_size(out) != 15, c.replaced);
    EXPECT_EQ(fs::exists(dir / "out" / "a (2).flac"), c.numbered);
    EXPECT_EQ(fs::exists(dir / "out" / "b (2).flac"), c.numbered);
    if (c.numbered) {
      EXPECT_TRUE(fixture::DecodeWithMediaLayer(dir / "out" / "a (2).flac"));
    }
  }
  // Back to asking: the question comes again.
  dialog->settings().existingFiles = 0;
  Answerer asked({{false, true}});  // No, for all
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(asked.asked(), 1);
}

// After a run that measured loudness each converted row tells its
// loudness and gain in its tooltip (album gains, written at the album's end,
// as well); a run that measured nothing adds nothing.
TEST_F(RunTest, ConvertedRowsTellTheirMeasuredLoudness) {
  AddSines({"quiet", "loud"}, 1.0);
  SelectFormat(AudioFormat::Flac);
  FileListModel& model = *dialog->fileModel();
  const auto tip = [&](int row) { return model.data(model.index(row, 2), Qt::ToolTipRole).toString(); };
  dialog->settings().loudnessMode = static_cast<uint16_t>(LoudnessMode::Album);
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  ASSERT_EQ(DoneRows(), 2);
  for (int row = 0; row < 2; ++row) {
    EXPECT_TRUE(tip(row).startsWith("loudness -")) << tip(row).toStdString();
    EXPECT_TRUE(tip(row).contains(" LUFS, track gain ") && tip(row).contains("; album gain ")) << tip(row).toStdString();
  }
  dialog->settings().loudnessMode = 0;
  dialog->settings().existingFiles = 2;  // overwrite, without asking
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(tip(0), "") << "nothing measured, nothing said";
  dialog->settings().existingFiles = 0;
}

// Under the list: how many files, how much audio, and about how big the
// outputs get in the chosen format, following the list and the target.
TEST_F(RunTest, TheListTotalsFollowTheListAndTheTarget) {
  AddSines({"one", "two"}, 61.0);
  SelectFormat(AudioFormat::Flac);
  auto* totals = dialog->findChild<QLabel*>();
  for (QLabel* label : dialog->findChildren<QLabel*>())
    if (label->accessibleName() == "List totals") totals = label;
  ASSERT_EQ(totals->accessibleName(), "List totals");
  const QString flac = totals->text();
  EXPECT_TRUE(flac.startsWith("2 files, 2:02 of audio, about ") && flac.endsWith(" MiB as FLAC")) << flac.toStdString();
  EXPECT_EQ(totals->accessibleDescription(), flac);
  SelectFormat(AudioFormat::Wav);
  const QString wav = totals->text();
  EXPECT_TRUE(wav.endsWith(" as WAV")) << wav.toStdString();
  // Two minutes of 16-bit stereo PCM, about 20.5 MiB; FLAC's estimate is less.
  EXPECT_TRUE(wav.contains("about 20.")) << wav.toStdString();
  EXPECT_NE(flac.section(" as ", 0, 0), wav.section(" as ", 0, 0));
  Button(id::kRemoveAll)->click();
  EXPECT_EQ(totals->text(), "");
}

// Each row's State tooltip says what the next run plans for it: its output's
// name, numbered where two rows would share one, and what the run does.
TEST_F(RunTest, EachRowTellsItsPlannedOutput) {
  const fs::path first = uitest::WriteSineWav(dir / "in" / "a.wav", 0.2);
  fs::create_directories(dir / "in" / "sub");
  const fs::path second = uitest::WriteSineWav(dir / "in" / "sub" / "a.wav", 0.2);
  dialog->AddFiles({QString::fromStdString(first.string()), QString::fromStdString(second.string())});
  ASSERT_TRUE(uitest::WaitFor([this] { return !dialog->isAdding(); }));
  SelectFormat(AudioFormat::Flac);
  FileListModel& model = *dialog->fileModel();
  const auto planned = [&](int row) { return model.data(model.index(row, kStateColumn), Qt::ToolTipRole).toString().toStdString(); };
  const std::string out = (dir / "out").string();
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(planned(0), "Next run: " + out + "/a.flac (convert)");
  const std::string other = planned(1);
  EXPECT_TRUE(other.starts_with("Next run: " + out + "/a") && other.ends_with(".flac (convert)") &&
              other != planned(0))
      << other;
  Answerer none({});
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(none.asked(), 0);
  // Both outputs are there now: the next run would ask about each.
  EXPECT_TRUE(fs::exists(out + "/a.flac"));
  EXPECT_EQ(planned(0), "Next run: " + out + "/a.flac (ask)");
  SelectFormat(AudioFormat::Wav);  // another target: other names, none there yet
  EXPECT_EQ(planned(0), "Next run: " + out + "/a.wav (convert)");
}

// Pause lets the rows under way finish and starts no new one until Resume;
// the times stand still meanwhile. Both lanes are held at their rows' first
// stage, so the Pause press falls while two rows are under way and neither
// lane can have taken a third.
TEST_F(RunTest, PauseHoldsTheRunBetweenRowsUntilResume) {
  AddSines({"p1", "p2", "p3", "p4"}, 0.2);
  SelectFormat(AudioFormat::Flac);
  dialog->settings().lanes = 2;
  std::mutex mutex;
  std::condition_variable released;
  int held = 0;
  bool free = false;
  dialog->seams().beforeStage = [&](size_t row) {
    if (row >= 2) return;
    std::unique_lock lock(mutex);
    if (free) return;
    ++held;
    released.wait(lock, [&] { return free; });
  };
  auto release = [&] {
    {
      std::lock_guard lock(mutex);
      free = true;
    }
    released.notify_all();
  };
  QPushButton* pause = dialog->findChild<QPushButton*>("pause");
  ASSERT_NE(pause, nullptr);
  EXPECT_FALSE(pause->isEnabled());  // no run
  Answerer none({});
  Button(id::kConvert)->click();
  ASSERT_TRUE(uitest::WaitFor([&] {
    std::lock_guard lock(mutex);
    return held == 2;
  }));
  ASSERT_TRUE(pause->isEnabled());
  pause->click();
  EXPECT_EQ(pause->text(), "Resume");
  EXPECT_EQ(dialog->statusText(), "Pausing: the files under way finish first");
  release();
  ASSERT_TRUE(uitest::WaitFor([this] { return dialog->conversion().IsHolding(); }));
  QTest::qWait(2 * kClockPeriodMs);  // the last records of the rows under way
  EXPECT_EQ(dialog->statusText(), "Paused: no new file starts until Resume");
  const auto rows = dialog->fileModel()->Entries();
  FileListModel& model = *dialog->fileModel();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]->state, i < 2 ? EntryState::Done : EntryState::Pending);
  }
  EXPECT_EQ(model.data(model.index(2, kStateColumn), Qt::DisplayRole).toString(), "waiting");
  const QString elapsed = Label(id::kElapsed);
  QTest::qWait(3 * kClockPeriodMs);
  EXPECT_EQ(Label(id::kElapsed), elapsed);  // the pause is not the run's time
  uitest::Screenshot(*dialog, "main-paused");

  pause->click();  // Resume
  ASSERT_TRUE(WaitForRunEnd());
  for (const auto& row : rows) EXPECT_EQ(row->state, EntryState::Done) << row->path;
  for (const char* name : {"p1", "p2", "p3", "p4"}) EXPECT_TRUE(fs::exists(dir / "out" / (std::string(name) + ".flac")));
  EXPECT_FALSE(pause->isEnabled());
  EXPECT_EQ(pause->text(), "Pause");
  EXPECT_EQ(none.asked(), 0);
}

// Options → Names, "In the source's folder": the outputs go beside their
// sources, and the output folder's field says so.
TEST_F(RunTest, OutputsBesideTheirSourcesWhenChosen) {
  const auto sources = AddSines({"near"}, 0.2);
  SelectFormat(AudioFormat::Flac);
  uitest::WithOptions(*dialog, [&](OptionsDialog& options) {
    auto* names = options.findChild<OptionsNamesPage*>();
    ASSERT_NE(names, nullptr);
    names->besideSourcesButton()->click();
    options.accept();
  });
  ASSERT_TRUE(dialog->settings().besideSources);
  EXPECT_FALSE(dialog->control(id::kOutputFolder)->toolTip().isEmpty());
  Answerer none({});
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(dialog->statusText(), "done: 1 converted");
  EXPECT_TRUE(fixture::DecodeWithMediaLayer(sources[0].parent_path() / "near.flac"));
  EXPECT_FALSE(fs::exists(dir / "out" / "near.flac"));
  EXPECT_EQ(none.asked(), 0);
}

// A run whose outputs would not fit on their file system is said before it
// starts: No starts nothing, Yes starts it anyway.
TEST_F(RunTest, ARunThatWouldNotFitAsksFirst) {
  const fs::path small = dir / "small";
  fs::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); needs CAP_SYS_ADMIN";
  struct Unmount {
    fs::path folder;
    ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
  } unmount{small};
  AddSines({"ten"}, 10.0);  // 1.7 MiB as a WAV
  SelectFormat(AudioFormat::Wav);
  SetOutputFolder(small);

  script.answers.push_back(QMessageBox::No);
  Button(id::kConvert)->click();
  ASSERT_EQ(script.questions.size(), 1u);
  EXPECT_NE(script.questions[0].text.indexOf("the outputs do not fit"), -1) << script.questions[0].text.toStdString();
  EXPECT_EQ(script.questions[0].defaultButton, QMessageBox::No);
  EXPECT_EQ(Button(id::kConvert)->text(), "Convert");
  EXPECT_TRUE(fs::is_empty(small));

  // Anyway: the run starts, and the full disk fails the row without a trace.
  script.answers.push_back(QMessageBox::Yes);
  Button(id::kConvert)->click();
  ASSERT_TRUE(WaitForRunEnd());
  EXPECT_EQ(script.questions.size(), 2u);
  EXPECT_EQ(dialog->fileModel()->Entries().front()->state, EntryState::Failed);
  EXPECT_TRUE(fs::is_empty(small));
}

}  // namespace

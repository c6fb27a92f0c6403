// How the main dialog looks under light and dark desktop themes: the accent
// texts and the row colours follow the palette and keep their texts readable,
// and screenshots of both are written for a person to look at. The same tests
// run a second time at QT_SCALE_FACTOR=2.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QTest>

#include "resources/dialog_templates.h"
#include "ui/main_window.h"
#include "ui/source_list.h"
#include "ui/file_list_model.h"
#include "ui/readable_colours.h"
#include "ui_fixture.h"

namespace fs = std::filesystem;
namespace id = dlg::id;

namespace {

const int kAccentLabels[] = {id::kElapsed,   id::kRemaining,   id::kTotalTime,   id::kStatus,
                             id::kFileCount, id::kFilePercent, id::kTotalPercent};
const EntryState kStates[] = {EntryState::Pending, EntryState::Decoding, EntryState::Encoding, EntryState::Done};

QPalette MakePalette(QColor window, QColor windowText, QColor base, QColor text, QColor button, QColor highlight) {
  QPalette palette(button, window);
  palette.setColor(QPalette::WindowText, windowText);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, base.lighter(110));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::ButtonText, windowText);
  palette.setColor(QPalette::Highlight, highlight);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, text.darker(150));
  return palette;
}

struct Theme {
  const char* name;
  QPalette palette;
  bool light;
};

std::vector<Theme> Themes() {
  return {
      {"light", QApplication::style()->standardPalette(), true},
      {"light-grey", MakePalette(QColor(0xDA, 0xDA, 0xDA), Qt::black, QColor(0xF2, 0xF2, 0xF2), Qt::black,
                                 QColor(0xDA, 0xDA, 0xDA), QColor(0x30, 0x8C, 0xC6)),
       true},
      {"dark", MakePalette(QColor(0x31, 0x36, 0x3B), QColor(0xEF, 0xF0, 0xF1), QColor(0x23, 0x26, 0x29),
                           QColor(0xFC, 0xFC, 0xFC), QColor(0x31, 0x36, 0x3B), QColor(0x3D, 0xAE, 0xE9)),
       false},
      {"dark-black", MakePalette(QColor(0x24, 0x24, 0x24), QColor(0xDE, 0xDD, 0xDA), Qt::black, Qt::white,
                                 QColor(0x30, 0x30, 0x30), QColor(0x35, 0x84, 0xE4)),
       false},
  };
}

// Puts a palette on the whole application for one scope, as a desktop theme
// does.
class ThemeScope {
 public:
  explicit ThemeScope(const QPalette& palette) : saved_(QApplication::palette()) { QApplication::setPalette(palette); }
  ~ThemeScope() { QApplication::setPalette(saved_); }

 private:
  QPalette saved_;
};

std::string ScaleSuffix() {
  const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
  return ratio > 1 ? "-scale" + std::to_string(static_cast<int>(ratio)) : "";
}

TEST(Appearance, AccentTextsAndRowsReadWellInLightAndDarkThemes) {
  uitest::App();
  fixture::TempDir dir;
  uitest::ScriptedSeams script;
  // Made before the theme changes: it must follow a change as well.
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  QStringList files;
  for (int i = 0; i < 4; ++i)
    files.push_back(QString::fromStdString(uitest::WriteSineWav(dir / ("row " + std::to_string(i) + ".wav"), 0.3).string()));
  dialog.AddFiles(files);
  ASSERT_TRUE(uitest::WaitFor([&] { return !dialog.isAdding(); }));  // probed off the dialog's thread
  const FileListModel& model = *dialog.fileModel();
  ASSERT_EQ(model.rowCount(), 4);
  for (int row = 0; row < 4; ++row) {
    auto entries = model.Entries();
    entries[static_cast<size_t>(row)]->state = kStates[row];
    dialog.RepaintRow(*entries[static_cast<size_t>(row)]);
  }
  dialog.SetTimeTexts("1:05", "0:40", "1:45");
  dialog.SetFileCountText("3 / 4");
  dialog.SetFilePercentText("47%");
  dialog.SetTotalPercentText("62%");
  dialog.SetStatusText("Converting /music/row 2.wav to /music/out/row 2.flac");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

  for (const Theme& theme : Themes()) {
    SCOPED_TRACE(theme.name);
    const ThemeScope scope(theme.palette);
    QCoreApplication::processEvents();
    const QColor window = dialog.palette().color(QPalette::Window);
    ASSERT_EQ(window, theme.palette.color(QPalette::Window));
    EXPECT_EQ(IsLightPalette(theme.palette), theme.light);

    for (int label : kAccentLabels) {
      const QColor colour = dialog.control(label)->palette().color(QPalette::WindowText);
      EXPECT_GE(ContrastRatio(colour, window), kMinimumTextContrast) << label;
      // Navy where the window is light, a blue accent where it is dark.
      if (theme.light) {
        EXPECT_EQ(colour, QColor(0, 0, 128)) << label;
      } else {
        EXPECT_GT(colour.blue(), colour.red()) << label;
      }
    }

    // Each state's row: its text reads on it, and the states look apart.
    const QPalette listPalette = dialog.fileList()->palette();
    std::vector<QColor> seen;
    for (int row = 0; row < 4; ++row) {
      QColor background = model.data(model.index(row, 1), Qt::BackgroundRole).value<QColor>();
      if (kStates[row] == EntryState::Pending) {
        EXPECT_FALSE(background.isValid());
        background = listPalette.color(QPalette::Base);
      }
      EXPECT_GE(ContrastRatio(background, listPalette.color(QPalette::Text)), kMinimumTextContrast) << row;
      for (const QColor& other : seen) EXPECT_NE(background, other) << row;
      seen.push_back(background);
    }

    // What is drawn is what the palette gives: a pixel of each row's empty
    // part, with no row selected.
    dialog.fileList()->clearSelection();
    dialog.fileList()->setCurrentIndex(QModelIndex());
    const QImage image = dialog.fileList()->viewport()->grab().toImage();
    for (int row = 0; row < 4; ++row) {
      const QRect cell = dialog.fileList()->visualRect(model.index(row, static_cast<int>(ListColumn::Compression)));
      const QColor drawn = image.pixelColor(image.devicePixelRatio() > 1
                                                ? (cell.topLeft() + QPoint(2, 2)) * image.devicePixelRatio()
                                                : cell.topLeft() + QPoint(2, 2));
      const QColor expected = row == 0 ? listPalette.color(QPalette::Base) : seen[static_cast<size_t>(row)];
      EXPECT_LE(std::abs(drawn.red() - expected.red()) + std::abs(drawn.green() - expected.green()) +
                    std::abs(drawn.blue() - expected.blue()),
                6)
          << row << " drawn " << drawn.name().toStdString() << " expected " << expected.name().toStdString();
    }
    uitest::Screenshot(dialog, std::string("main-") + theme.name + ScaleSuffix());
  }
  dialog.reject();
}

}  // namespace

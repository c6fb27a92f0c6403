// The source list: adding every kind of source, drops, the column texts,
// sorting by a header click, removing rows.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "app/known_folders.h"
#include "codecs/ogg_vorbis_encoder.h"
#include "resources/dialog_templates.h"
#include "resources/format_badges.h"
#include "support/cd_disc_fixture.h"
#include "support/media_fixture.h"
#include "support/midi_writer.h"
#include "ui/main_window.h"
#include "ui/source_list.h"
#include "ui/file_list_model.h"
#include "ui_fixture.h"

namespace fs = std::filesystem;
namespace id = dlg::id;

namespace {

QStringList RowTexts(const FileListModel& model, int row) {
  QStringList texts;
  for (int column = 0; column < kListColumnCount; ++column)
    texts.push_back(model.data(model.index(row, column), Qt::DisplayRole).toString());
  return texts;
}

QStringList Column(const FileListModel& model, ListColumn column) {
  QStringList texts;
  for (int row = 0; row < model.rowCount(); ++row)
    texts.push_back(model.data(model.index(row, static_cast<int>(column)), Qt::DisplayRole).toString());
  return texts;
}

void Click(const MainWindow& dialog, int controlId) {
  qobject_cast<QPushButton*>(dialog.control(controlId))->click();
}

// Files are probed off the dialog's thread; rows come in while it turns.
bool WaitForAdding(const MainWindow& dialog) {
  return uitest::WaitFor([&] { return !dialog.isAdding(); });
}

// "Add files…", first in the Add button's menu.
void AddFromTheChooser(const MainWindow& dialog) { dialog.addMenu()->actions().front()->trigger(); }

// One second of a 44100 Hz stereo sine in each container the program lists.
struct Sources {
  fixture::TempDir dir;
  fs::path wav, flac, mp3, m4a, ogg, mid, cda;

  Sources() {
    const fixture::PcmFormat pcm;
    const auto samples = fixture::MakeSine(pcm, 1.0);
    wav = uitest::WriteSineWav(dir / "tone.wav", 1.0);
    flac = dir / "tone.flac";
    mp3 = dir / "tone.mp3";
    m4a = dir / "tone.m4a";
    const auto encode = [&](media::Subtype subtype, const fs::path& path, std::optional<uint32_t> kbps) {
      const auto type = fixture::FirstOutputType(subtype, 44100, 2, kbps ? std::nullopt : std::optional<uint32_t>(16),
                                                 kbps);
      ASSERT_TRUE(type);
      ASSERT_TRUE(fixture::EncodeWithMediaLayer(pcm, samples, *type, path));
    };
    encode(media::Subtype::Flac, flac, std::nullopt);
    encode(media::Subtype::Mp3, mp3, 128);
    encode(media::Subtype::Aac, m4a, 128);
    ogg = dir / "tone.ogg";
    OggCodecJob job;
    EXPECT_TRUE(EncodeWavToOgg(job, wav, ogg, 2, 0.5f, "tone", [](uint32_t, int32_t) { return 0; }));
    mid = dir / "song.mid";
    fixture::smf::Song song;
    song.tracks.emplace_back();
    song.tracks[0].Tempo(0, 500000);
    song.tracks[0].Note(0, 60, 100, 0, 960 * 2);  // two seconds at 120 bpm
    fixture::smf::Write(mid, song);
    cda = dir / "Track01.cda";
    fixture::WriteCdaTrackFile(cda, 1, {0, 2, 0}, {3, 5, 37});
  }
};

TEST(FileList, EachKindOfSourceShowsItsColumns) {
  uitest::App();
  Sources sources;
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  FileListModel& model = *dialog.fileModel();

  const std::vector<fs::path> all = {sources.wav, sources.flac, sources.mp3, sources.m4a,
                                     sources.ogg, sources.mid, sources.cda};
  QStringList chosen;
  for (const fs::path& path : all) chosen.push_back(QString::fromStdString(path.string()));
  script.files.push_back(chosen);
  AddFromTheChooser(dialog);
  // The first chooser opens in the Music folder.
  EXPECT_EQ(script.filesFolder.toStdString(), QueryKnownFolder(KnownFolder::Music).string());
  ASSERT_TRUE(WaitForAdding(dialog));
  ASSERT_EQ(model.rowCount(), 7);
  // The chooser offered the audio files first, and every file after.
  EXPECT_TRUE(script.filesFilters.startsWith("Audio files (*.aac ")) << script.filesFilters.toStdString();
  EXPECT_TRUE(script.filesFilters.contains(" *.flac ") && script.filesFilters.contains(" *.mid "));
  EXPECT_TRUE(script.filesFilters.endsWith(";;All files (*)"));

  struct Expected {
    AudioFormat format;
    const char* name;
    const char* duration;
    const char* bitRate;  // nullptr: any "<n> kbps"
    const char* type;
    const char* sampleRate;
    const char* channels;
    const char* bits;
  };
  const Expected expected[] = {
      {AudioFormat::Wav, "tone", "0:01", "1411 kbps", "", "44100 Hz", "2", "16"},
      {AudioFormat::Flac, "tone", "0:01", nullptr, "", "44100 Hz", "2", "16"},
      {AudioFormat::Mp3, "tone", "0:01", nullptr, "CBR", "44100 Hz", "2", "-"},
      {AudioFormat::Aac, "tone", "0:01", nullptr, "", "44100 Hz", "2", "-"},
      {AudioFormat::Ogg, "tone", "0:01", nullptr, "VBR", "44100 Hz", "2", "-"},
      {AudioFormat::Midi, "song", "0:02", nullptr, "", "-", "-", "-"},
      {AudioFormat::Cda, "Track01", "3:05", "1411 kbps", "CBR", "44100 Hz", "2", "16"},
  };
  for (int row = 0; row < 7; ++row) {
    const Expected& e = expected[row];
    const QStringList texts = RowTexts(model, row);
    SCOPED_TRACE(texts.join(" | ").toStdString());
    EXPECT_EQ(model.data(model.index(row, 0), Qt::UserRole).toInt(), ToInt(e.format));
    EXPECT_EQ(texts[0], "");  // the badge only
    EXPECT_EQ(texts[1], e.name);
    EXPECT_EQ(texts[2], e.duration);
    if (e.bitRate) EXPECT_EQ(texts[3], e.bitRate);
    else EXPECT_TRUE(texts[3].endsWith(" kbps"));
    EXPECT_EQ(texts[4], e.type);
    EXPECT_TRUE(texts[5].endsWith(" MB/min"));
    EXPECT_EQ(texts[7], e.sampleRate);
    EXPECT_EQ(texts[8], e.channels);
    EXPECT_EQ(texts[9], e.bits);
    // A CD track's size is that of its audio on the disc, not of the track file.
    const uint64_t size = e.format == AudioFormat::Cda ? uint64_t{(3 * 60 + 5) * 75 + 37} * 2352
                                                       : fs::file_size(all[static_cast<size_t>(row)]);
    EXPECT_EQ(texts[10], QStringLiteral("%1 KB").arg(size >> 10));
    EXPECT_EQ(model.data(model.index(row, 1), Qt::ToolTipRole).toString().toStdString(),
              all[static_cast<size_t>(row)].string());
  }
  // Lossy files are smaller than their PCM; the WAV file is not compressed.
  EXPECT_EQ(RowTexts(model, 0)[6], "-");
  EXPECT_TRUE(RowTexts(model, 2)[6].endsWith("%"));
  EXPECT_EQ(RowTexts(model, 0)[5], "10.1 MB/min");

  // Empty and missing files are left out and named in the status line, no
  // box each; a file listed already is not listed again, and the status
  // line says so. The next chooser opens
  // where the last one was left.
  fixture::WriteText(sources.dir / "empty.wav", "");
  script.files.push_back({QString::fromStdString((sources.dir / "empty.wav").string()),
                          QString::fromStdString((sources.dir / "missing.wav").string()),
                          QString::fromStdString(sources.wav.string())});
  AddFromTheChooser(dialog);
  EXPECT_EQ(script.filesFolder.toStdString(), sources.dir.path().string());
  ASSERT_TRUE(WaitForAdding(dialog));
  EXPECT_EQ(model.rowCount(), 7);
  EXPECT_TRUE(script.messages.empty());
  EXPECT_EQ(dialog.statusText().toStdString(), "2 files could not be added: " + (sources.dir / "empty.wav").string() +
                                                   " (empty file), " + (sources.dir / "missing.wav").string() +
                                                   " (no such file); 1 file already listed");
  // A cancelled Add dialog adds nothing.
  AddFromTheChooser(dialog);
  EXPECT_FALSE(dialog.isAdding());
  EXPECT_EQ(model.rowCount(), 7);
  uitest::Screenshot(dialog, "main-every-kind");
  dialog.reject();
}

// Sorting: every column keeps its own direction, the mark shows the order.
TEST(FileList, HeaderClicksSortByFilenameAndSizeBothWays) {
  uitest::App();
  fixture::TempDir dir;
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  FileListModel& model = *dialog.fileModel();
  // Names and sizes in different orders; capitals sort before small letters.
  const std::vector<std::pair<const char*, double>> files = {
      {"beta", 0.3}, {"Alpha", 0.1}, {"delta", 0.4}, {"charlie", 0.2}};
  QStringList paths;
  for (const auto& [name, seconds] : files)
    paths.push_back(QString::fromStdString(uitest::WriteSineWav(dir / (std::string(name) + ".wav"), seconds).string()));
  dialog.AddFiles(paths);
  ASSERT_TRUE(WaitForAdding(dialog));
  ASSERT_EQ(model.rowCount(), 4);
  dialog.fileList()->selectionModel()->select(model.index(0, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QHeaderView* header = dialog.fileList()->header();

  const auto click = [&](ListColumn column) { dialog.OnHeaderItemClick(static_cast<int>(column)); };
  click(ListColumn::Filename);
  EXPECT_EQ(Column(model, ListColumn::Filename), QStringList({"Alpha", "beta", "charlie", "delta"}));
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  click(ListColumn::Filename);
  EXPECT_EQ(Column(model, ListColumn::Filename), QStringList({"delta", "charlie", "beta", "Alpha"}));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

  click(ListColumn::Size);
  EXPECT_EQ(Column(model, ListColumn::Filename), QStringList({"Alpha", "charlie", "beta", "delta"}));
  EXPECT_EQ(header->sortIndicatorSection(), 10);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  click(ListColumn::Size);
  EXPECT_EQ(Column(model, ListColumn::Filename), QStringList({"delta", "beta", "charlie", "Alpha"}));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

  // Filename goes on from where its own last click left it.
  click(ListColumn::Filename);
  EXPECT_EQ(Column(model, ListColumn::Filename), QStringList({"Alpha", "beta", "charlie", "delta"}));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

  // The selection stays with its file ("beta" was row 0 at the start).
  const QModelIndexList selected = dialog.fileList()->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(model.data(model.index(selected[0].row(), 1), Qt::DisplayRole).toString(), "beta");

  // A real click on the header sorts too, and the mark agrees with it.
  const int x = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  EXPECT_EQ(Column(model, ListColumn::Filename), QStringList({"delta", "charlie", "beta", "Alpha"}));
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  uitest::Screenshot(dialog, "main-sorted");
  dialog.reject();
}

TEST(FileList, RemoveTakesTheSelectedRowsAndRemoveAllEveryRow) {
  uitest::App();
  fixture::TempDir dir;
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  FileListModel& model = *dialog.fileModel();
  QStringList paths;
  for (const char* name : {"a", "b", "c", "d", "e"})
    paths.push_back(QString::fromStdString(uitest::WriteSineWav(dir / (std::string(name) + ".wav"), 0.1).string()));

  // Nothing happens on an empty list or without a selection.
  Click(dialog, id::kRemove);
  Click(dialog, id::kRemoveAll);
  dialog.AddFiles(paths);
  ASSERT_TRUE(WaitForAdding(dialog));
  ASSERT_EQ(model.rowCount(), 5);
  Click(dialog, id::kRemove);
  EXPECT_EQ(model.rowCount(), 5);

  // Every selected row goes, whatever their number and order.
  auto* selection = dialog.fileList()->selectionModel();
  for (int row : {3, 0, 1})
    selection->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  std::weak_ptr<FileEntry> removed = model.Entries()[3];
  Click(dialog, id::kRemove);
  EXPECT_EQ(Column(model, ListColumn::Filename), QStringList({"c", "e"}));
  EXPECT_TRUE(removed.expired());  // the row owned its entry

  Click(dialog, id::kRemoveAll);
  EXPECT_EQ(model.rowCount(), 0);
  dialog.reject();
}

// Files dropped from a file manager, on the list or anywhere on the dialog.
TEST(FileList, DropsOnTheListAndOnTheDialogAddFiles) {
  uitest::App();
  fixture::TempDir dir;
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const fs::path one = uitest::WriteSineWav(dir / "one.wav", 0.1);
  const fs::path two = uitest::WriteSineWav(dir / "two.wav", 0.1);

  const auto drop = [](QWidget* target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    const bool accepted = enter.isAccepted();
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return accepted;
  };

  // A folder among the files stands for the files in it, in its place.
  QWidget* listArea = dialog.fileList()->viewport();
  EXPECT_TRUE(drop(listArea, {QUrl::fromLocalFile(QString::fromStdString(one.string())),
                              QUrl::fromLocalFile(QString::fromStdString(dir.path().string())),
                              QUrl::fromLocalFile(QString::fromStdString(two.string()))}));
  ASSERT_TRUE(WaitForAdding(dialog));
  // A file met again (in the folder, dropped again) is listed once.
  EXPECT_EQ(Column(*dialog.fileModel(), ListColumn::Filename), QStringList({"one", "two"}));
  EXPECT_TRUE(drop(&dialog, {QUrl::fromLocalFile(QString::fromStdString(one.string()))}));
  ASSERT_TRUE(WaitForAdding(dialog));
  EXPECT_EQ(Column(*dialog.fileModel(), ListColumn::Filename), QStringList({"one", "two"}));
  // Web addresses are no files.
  EXPECT_FALSE(drop(&dialog, {QUrl("https://example.com/a.wav")}));
  EXPECT_EQ(dialog.fileModel()->rowCount(), 2);
  dialog.reject();
}

// Badges are drawn for the screen's pixel ratio, not scaled up from 1x.
TEST(FileList, BadgesAreDrawnAtEachPixelRatio) {
  uitest::App();
  QImage strip(QSize(kBadgeWidth * 9 + 8 * 4, kBadgeHeight) * 2, QImage::Format_ARGB32_Premultiplied);
  strip.setDevicePixelRatio(2.0);
  strip.fill(Qt::white);
  QPainter painter(&strip);
  for (int code = 1; code < kAudioFormatCount; ++code) {
    const auto format = AudioFormatFromCode(code);
    const QPixmap sharp = FormatBadgePixmap(format, 2.0);
    EXPECT_EQ(sharp.size(), QSize(80, 32));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(40, 16));
    const QImage upscaled = FormatBadgePixmap(format, 1.0).toImage().scaled(80, 32);
    EXPECT_NE(sharp.toImage().convertToFormat(upscaled.format()), upscaled) << code;
    painter.drawPixmap(QPointF((code - 1) * (kBadgeWidth + 4), 0), sharp);
  }
  painter.end();
  // The pill's middle carries white text on the format's colour.
  const QImage flac = FormatBadgePixmap(AudioFormat::Flac, 1.0).toImage();
  EXPECT_EQ(flac.pixelColor(0, 0).alpha(), 0);  // rounded corner
  EXPECT_EQ(flac.pixelColor(20, 2).alpha(), 255);
  EXPECT_TRUE(FormatBadgePixmap(AudioFormat::None, 1.0).toImage().pixelColor(20, 8).alpha() == 0);
  uitest::Screenshot(strip, "badges-2x");
}

}  // namespace

namespace {

// An empty list says how to add files, on screen and to a screen reader; a
// list with rows says nothing over them.
TEST(FileList, AnEmptyListSaysHowToAddFiles) {
  uitest::App();
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.resize(900, 600);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.fileModel()->Clear();
  QCoreApplication::processEvents();
  const auto inked = [&] {
    const QImage shot = dialog.fileList()->viewport()->grab().toImage();
    const QColor base = shot.pixelColor(2, 2);
    int differing = 0;
    for (int y = shot.height() / 3; y < shot.height() * 2 / 3; ++y)
      for (int x = 0; x < shot.width(); ++x) differing += shot.pixelColor(x, y) != base;
    return differing;
  };
  EXPECT_GT(inked(), 50) << "no hint drawn";
  EXPECT_EQ(dialog.fileList()->accessibleDescription(), SourceList::EmptyHint());
  uitest::Screenshot(dialog, "main-empty-list");
  auto entry = std::make_shared<FileEntry>();
  entry->path = uitest::Home() / "x.wav";
  dialog.fileModel()->Append(entry);
  QCoreApplication::processEvents();
  EXPECT_EQ(inked(), 0);
  EXPECT_NE(dialog.fileList()->accessibleDescription(), SourceList::EmptyHint());
  // Remove all leaves nothing to remove: neither Remove nor Remove all stays on.
  dialog.fileList()->selectAll();
  EXPECT_TRUE(dialog.control(dlg::id::kRemove)->isEnabled());
  qobject_cast<QPushButton*>(dialog.control(dlg::id::kRemoveAll))->click();
  EXPECT_FALSE(dialog.control(dlg::id::kRemove)->isEnabled());
  EXPECT_FALSE(dialog.control(dlg::id::kRemoveAll)->isEnabled());
  EXPECT_EQ(dialog.fileList()->accessibleDescription(), SourceList::EmptyHint());
  dialog.reject();
}

}  // namespace

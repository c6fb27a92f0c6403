// The dialog in German and in English: the built-in translation is complete,
// a German locale gets German controls and status texts (and Qt's own
// buttons), any other locale keeps the English texts exactly.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QXmlStreamReader>

#include <set>

#include "engine/run_texts.h"
#include "probe/folder_walker.h"
#include "resources/dialog_templates.h"
#include "app/settings.h"
#include "ui/about_dialog.h"
#include "ui/elided_label.h"
#include "ui/file_list_model.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"
#include "ui/overwrite_question.h"
#include "ui/shown_texts.h"
#include "ui/source_list.h"
#include "ui/template_texts.h"
#include "ui/ui_language.h"
#include "ui_fixture.h"

namespace id = dlg::id;

namespace {

struct Message {
  QString context;
  QString source;
  QString translation;
  bool unfinished = false;
};

// The messages of a .ts file as lupdate writes them (numerus forms joined).
std::vector<Message> ReadTs(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  std::vector<Message> messages;
  QString context;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"name") context = xml.readElementText();
    if (xml.name() == u"message") messages.push_back({context, {}, {}, false});
    if (xml.name() == u"source") messages.back().source = xml.readElementText();
    if (xml.name() == u"translation") {
      const QString type = xml.attributes().value(QStringLiteral("type")).toString();
      messages.back().unfinished = !type.isEmpty();  // unfinished, obsolete, vanished
      messages.back().translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return messages;
}

std::set<std::string> Placeholders(const QString& text) {
  static const QRegularExpression kPlaceholder(QStringLiteral("%\\d"));
  std::set<std::string> found;
  for (const QRegularExpressionMatch& match : kPlaceholder.globalMatch(text)) found.insert(match.captured().toStdString());
  return found;
}

QString ButtonText(const QWidget& dialog, int controlId) {
  const auto* button = dialog.findChild<QPushButton*>(QStringLiteral("control%1").arg(controlId));
  return button ? button->text() : QStringLiteral("<none>");
}

QString LabelText(const MainWindow& dialog, int controlId) {
  return qobject_cast<QLabel*>(dialog.control(controlId))->text();
}

QString HeaderText(MainWindow& dialog, ListColumn column) {
  auto* list = dialog.findChild<SourceList*>();
  return list->model()->headerData(static_cast<int>(column), Qt::Horizontal).toString();
}

std::string Describe(const QWidget* control) {
  return control->objectName().toStdString() + " \"" + control->property("text").toString().toStdString() + "\"";
}

// Where a control draws: a label its text (at its alignment's side), any
// other control all of it.
QRect Footprint(const QWidget* control) {
  const auto* label = qobject_cast<const QLabel*>(control);
  if (label == nullptr || label->text().isEmpty()) return control->geometry();
  QRect text = control->geometry();
  text.setWidth(std::min(text.width(), label->sizeHint().width()));
  if (label->alignment() & Qt::AlignRight) text.moveRight(control->geometry().right());
  return text;
}

// Every text has the room it needs, and no control runs into another (a
// label grows to its text's width, so a long one would cover the control
// beside it). The paths' labels elide by design.
void ExpectTextsFit(const QWidget& form) {
  std::vector<const QWidget*> controls;
  for (const QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->isVisible() && qobject_cast<const QGroupBox*>(child) == nullptr) controls.push_back(child);
  ASSERT_FALSE(controls.empty());
  for (const QWidget* control : controls) {
    const bool texted = qobject_cast<const QLabel*>(control) || qobject_cast<const QPushButton*>(control) ||
                        qobject_cast<const QCheckBox*>(control);
    if (texted && qobject_cast<const ElidedLabel*>(control) == nullptr) {
      EXPECT_GE(control->width(), control->sizeHint().width()) << Describe(control);
    }
    for (const QWidget* other : controls)
      if (other < control && Footprint(other).intersects(Footprint(control)))
        ADD_FAILURE() << Describe(control) << " overlaps " << Describe(other);
  }
}

}  // namespace

TEST(Translation, EveryTextOfEachLanguageIsTranslated) {
  const QDir folder(QStringLiteral(ZENTAVO_SOURCE_DIR "/translations"));
  const QStringList files = folder.entryList({QStringLiteral("zentavo_*.ts")}, QDir::Files);
  ASSERT_TRUE(files.contains(QStringLiteral("zentavo_de.ts")));
  for (const QString& file : files) {
    const std::vector<Message> messages = ReadTs(folder.filePath(file));
    ASSERT_FALSE(messages.empty()) << file.toStdString();
    for (const Message& message : messages) {
      const std::string where = file.toStdString() + ": " + message.context.toStdString() + ": " +
                                message.source.toStdString();
      EXPECT_FALSE(message.unfinished) << where;
      EXPECT_FALSE(message.translation.trimmed().isEmpty()) << where;
      // A lost %1 would drop a file name or a count from the text.
      EXPECT_EQ(Placeholders(message.translation), Placeholders(message.source)) << where;
    }
  }
}

TEST(Translation, EveryTemplateTextIsOfferedForTranslation) {
  // The templates are plain English; a text missing from the list would
  // never reach the .ts files and stay English in every language.
  const std::set<std::string_view> listed(TemplateTexts().begin(), TemplateTexts().end());
  for (const dlg::Template* t : {&dlg::MainDialog(), &dlg::OptionsDialog(), &dlg::AboutDialog(), &dlg::OverwriteDialog()}) {
    std::vector<std::string_view> texts = {t->caption};
    for (const dlg::Control& control : t->controls) texts.emplace_back(control.text);
    for (std::string_view text : texts) {
      if (text.empty() || text.find(ZENTAVO_VERSION) != text.npos || text.starts_with("Copyright")) continue;
      EXPECT_TRUE(listed.contains(text)) << "template " << t->id << ": " << text;
    }
  }
}

TEST(Translation, GermanLocaleShowsTheDialogInGerman) {
  uitest::App();
  const UiLanguage german(QLocale(QLocale::German, QLocale::Germany));
  ASSERT_TRUE(german.translated());
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();

  EXPECT_EQ(ButtonText(dialog, id::kConvert), "Konvertieren");
  EXPECT_EQ(ButtonText(dialog, id::kCancel), "Beenden");
  EXPECT_EQ(ButtonText(dialog, id::kOptions), "Optionen");
  EXPECT_EQ(ButtonText(dialog, id::kRemoveAll), "Alle entfernen");
  EXPECT_EQ(LabelText(dialog, id::kRateLabel), "Bitrate");
  EXPECT_EQ(dialog.statusText(), "bereit");
  EXPECT_EQ(HeaderText(dialog, ListColumn::Filename), "Dateiname");
  // Proper names stay as they are.
  EXPECT_EQ(dialog.windowTitle(), "Zentavo Audio Converter");

  uitest::WithOptions(dialog, [](OptionsDialog& options) {
    EXPECT_EQ(options.windowTitle(), "Optionen");
    auto* pages = options.findChild<QTabWidget*>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->tabText(0), "Allgemein");
    EXPECT_EQ(options.soundFontText(), "Kein SoundFont geladen");
    EXPECT_EQ(ButtonText(options, id::kCancel), "Abbrechen");
    options.reject();
  });
  uitest::Screenshot(dialog, QGuiApplication::primaryScreen()->devicePixelRatio() > 1 ? "main-german-scale2"
                                                                                     : "main-german");
  dialog.reject();

  // Qt's own buttons (message boxes, file choosers) come from Qt's
  // translation where the system has it.
  if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm")) {
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Ja");
  }
}

// Run at scale 1 and 2.
TEST(Translation, GermanTextsFitTheirDialogs) {
  uitest::App();
  const UiLanguage german(QLocale(QLocale::German));
  uitest::ScriptedSeams script;
  MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
  dialog.show();
  dialog.resize(dialog.page()->minimumSize());  // the template's size, where room is least
  QCoreApplication::processEvents();
  {
    SCOPED_TRACE("main dialog");
    ExpectTextsFit(*dialog.page());
  }
  OptionsDialog options(Settings{}, script.Make());
  options.show();
  {
    SCOPED_TRACE("options");
    ExpectTextsFit(*options.findChild<QTabWidget*>()->widget(0));
  }
  AboutDialog about;
  about.show();
  {
    SCOPED_TRACE("about");
    ExpectTextsFit(about);
  }
  OverwriteQuestion question;
  question.SetFile("/music/converted/a.flac");
  question.show();
  {
    SCOPED_TRACE("overwrite question");
    ExpectTextsFit(question);
  }
  dialog.reject();
}

TEST(Translation, OtherLocalesKeepTheEnglishTexts) {
  uitest::App();
  for (const QLocale& locale : {QLocale(QLocale::C), QLocale(QLocale::English, QLocale::UnitedStates)}) {
    const UiLanguage language(locale);
    EXPECT_FALSE(language.translated()) << locale.name().toStdString();
    uitest::ScriptedSeams script;
    MainWindow dialog(nullptr, MediaLayerOutputTypes(), script.Make());
    EXPECT_EQ(ButtonText(dialog, id::kConvert), "Convert");
    EXPECT_EQ(ButtonText(dialog, id::kCancel), "Exit");
    EXPECT_EQ(dialog.statusText(), "ready");
    EXPECT_EQ(HeaderText(dialog, ListColumn::Filename), "Filename");
  }
  // Going out of scope takes the German back out.
  { const UiLanguage german(QLocale(QLocale::German)); }
  EXPECT_EQ(RunText(run_text::kReady), "ready");
}

TEST(Translation, EngineTextsAreTranslatedWhereShown) {
  uitest::App();
  struct Case {
    RunTally tally;
    const char* german;
  };
  const Case cases[] = {
      {{3, 0, 0, false, false, 3, 0}, "fertig: 3 konvertiert"},
      {{11, 1, 0, false, false, 12, 0}, "fertig: 11 konvertiert, 1 übersprungen"},
      {{0, 5, 0, false, false, 5, 5}, "fertig: 0 konvertiert, 5 übersprungen (5 aktuell)"},
      {{3, 0, 1, false, true, 6, 0}, "angehalten: 3 konvertiert, 1 fehlgeschlagen, 2 nicht begonnen"},
      {{2, 0, 0, true, false, 9, 0}, "abgebrochen: 2 konvertiert"},
  };
  auto entry = std::make_shared<FileEntry>();
  entry->path = "/music/a.wav";
  const RowNamed named{entry, "/out/a (1).flac", "/out/a.flac"};
  const std::vector<NotAdded> problems = {{"/music/x.txt", "not an audio file this program reads"},
                                          {"/music/y", "unusual reason the dialog has no words for"}};
  // English: exactly the engine's own texts.
  for (const Case& c : cases) EXPECT_EQ(EndOfRunShown(EndOfRunText(c.tally)).toStdString(), EndOfRunText(c.tally));
  EXPECT_EQ(RowNamedShown(named).toStdString(), RowNamedText(named));
  EXPECT_EQ(NotAddedShown(problems).toStdString(), NotAddedMessage(problems));
  EXPECT_EQ(NotAddedShown({problems[0]}).toStdString(), NotAddedMessage({problems[0]}));
  EXPECT_EQ(FailuresShown({"a.wav: no such file"}).toStdString(), FailuresText({"a.wav: no such file"}));

  const UiLanguage german(QLocale(QLocale::German));
  for (const Case& c : cases) EXPECT_EQ(EndOfRunShown(EndOfRunText(c.tally)), QString::fromUtf8(c.german));
  EXPECT_EQ(RowNamedShown(named),
            "/music/a.wav wird in /out/a (1).flac konvertiert (a.flac ist in diesem Durchlauf schon vergeben)");
  // Reasons it knows are translated; the others are shown as they came.
  EXPECT_EQ(NotAddedShown(problems), "2 Dateien konnten nicht hinzugefügt werden: /music/x.txt (keine Audiodatei, "
                                     "die dieses Programm lesen kann), /music/y (unusual reason the dialog has no "
                                     "words for)");
  EXPECT_EQ(FailuresShown({"a.wav: x"}), "Datei kann nicht kodiert werden\na.wav: x");
  for (const char* fixed : {run_text::kDone, run_text::kCanceled, run_text::kReady, run_text::kUnableToEncode,
                            run_text::kErrorCaption, run_text::kAddFiles, run_text::kWarningCaption,
                            run_text::kCannotCreateFolder, run_text::kUpToDate})
    EXPECT_NE(RunText(fixed), QString::fromUtf8(fixed)) << fixed;
}

#include "ui/shown_texts.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include "app/string_table.h"

namespace {

constexpr const char* kRunContext = "RunTexts";

// The phrases of the layers below, for lupdate: they are translated by their
// English text where they are shown.
[[maybe_unused]] constexpr const char* kRunPhrases[] = {
    QT_TRANSLATE_NOOP("RunTexts", "done"),
    QT_TRANSLATE_NOOP("RunTexts", "stopped"),
    QT_TRANSLATE_NOOP("RunTexts", "canceled"),
    QT_TRANSLATE_NOOP("RunTexts", "ready"),
    QT_TRANSLATE_NOOP("RunTexts", "unable to encode file"),
    QT_TRANSLATE_NOOP("RunTexts", "error"),
    QT_TRANSLATE_NOOP("RunTexts", "please add files to convert"),
    QT_TRANSLATE_NOOP("RunTexts", "warning"),
    QT_TRANSLATE_NOOP("RunTexts", "cannot create output folder"),
    QT_TRANSLATE_NOOP("RunTexts", "up to date"),
    QT_TRANSLATE_NOOP("RunTexts", "unknown failure"),
    // The counts of the end text.
    QT_TRANSLATE_NOOP("RunTexts", "%1 converted"),
    QT_TRANSLATE_NOOP("RunTexts", "%1 skipped"),
    QT_TRANSLATE_NOOP("RunTexts", "%1 failed"),
    QT_TRANSLATE_NOOP("RunTexts", "%1 not started"),
    QT_TRANSLATE_NOOP("RunTexts", "%1 up to date"),
    // Why a file was not added.
    QT_TRANSLATE_NOOP("RunTexts", "not an audio file this program reads"),
    QT_TRANSLATE_NOOP("RunTexts", "empty file name"),
    QT_TRANSLATE_NOOP("RunTexts", "broken link"),
    QT_TRANSLATE_NOOP("RunTexts", "is a folder"),
    QT_TRANSLATE_NOOP("RunTexts", "not a regular file"),
    QT_TRANSLATE_NOOP("RunTexts", "empty file"),
    QT_TRANSLATE_NOOP("RunTexts", "no such file"),
    QT_TRANSLATE_NOOP("RunTexts", "out of memory"),
};

QString Translated(const char* context, const std::string& english) {
  return QCoreApplication::translate(context, english.c_str());
}

QString PathText(const std::filesystem::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

}  // namespace

QString StringText(int stringId) { return StringTableText(LoadString(stringId)); }

QString StringTableText(const std::string& english) { return Translated(kStringTableContext, english); }

QString RunText(const std::string& english) { return Translated(kRunContext, english); }

QString EndOfRunShown(const std::string& english) {
  // "<how it ended>: <count> <what>, <count> <what> (<count> up to date)"
  static const QRegularExpression kCount(QStringLiteral("(\\d+) (converted|skipped|failed|not started|up to date)"));
  const QString text = QString::fromStdString(english);
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  if (colon < 0) return RunText(english);
  QString shown = RunText(text.left(colon).toStdString());
  qsizetype done = colon;
  for (const QRegularExpressionMatch& count : kCount.globalMatch(text, colon)) {
    shown += text.mid(done, count.capturedStart() - done);
    shown += RunText("%1 " + count.captured(2).toStdString()).arg(count.captured(1));
    done = count.capturedEnd();
  }
  return shown + text.mid(done);
}

QString RowNamedShown(const RowNamed& named) {
  QString text = QCoreApplication::translate("RunTexts", "Converting %1 to %2")
                     .arg(PathText(named.entry->path), PathText(named.output));
  if (named.output != named.wanted)
    text += QCoreApplication::translate("RunTexts", " (%1 is in use by this run)").arg(PathText(named.wanted.filename()));
  return text;
}

QString FailuresShown(const std::vector<std::string>& failures) {
  QString text = RunText(run_text::kUnableToEncode);
  for (const std::string& failure : failures) text += QLatin1Char('\n') + QString::fromStdString(failure);
  return text;
}

QString NotAddedShown(const std::vector<NotAdded>& problems) {
  if (problems.empty()) return {};
  QString text = problems.size() == 1
                     ? QCoreApplication::translate("RunTexts", "1 file could not be added: ")
                     : QCoreApplication::translate("RunTexts", "%1 files could not be added: ")
                           .arg(QString::fromStdString(GroupedNumber(problems.size())));
  for (size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) text += QStringLiteral(", ");
    text += PathText(problems[i].path) + QStringLiteral(" (") + RunText(problems[i].reason) + QLatin1Char(')');
  }
  return text;
}

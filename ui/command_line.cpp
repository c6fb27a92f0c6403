#include "ui/command_line.h"

#include <QUrl>

QStringList FilesFromArguments(const QStringList& arguments) {
  QStringList files;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument.isEmpty()) continue;
    if (argument.contains(QStringLiteral("://")) || argument.startsWith(QStringLiteral("file:"))) {
      const QUrl url(argument);
      if (url.isLocalFile()) files.push_back(url.toLocalFile());
      continue;
    }
    files.push_back(argument);
  }
  return files;
}

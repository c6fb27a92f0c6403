#include "ui/command_line.h"

#include <cstdlib>

#include "app/known_folders.h"
#include "app/settings.h"

#include <QUrl>

#include <cstring>

QStringList FilesFromArguments(const QStringList& arguments) {
  QStringList files;
  bool endOfOptions = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument.isEmpty()) continue;
    if (argument == QStringLiteral("--") && !endOfOptions) {
      endOfOptions = true;
      continue;
    }
    if (argument.contains(QStringLiteral("://")) || argument.startsWith(QStringLiteral("file:"))) {
      const QUrl url(argument);
      if (url.isLocalFile()) files.push_back(url.toLocalFile());
      continue;
    }
    files.push_back(argument);
  }
  return files;
}

EarlyRequest EarlyRequestOf(int argc, const char* const* argv) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--") == 0) break;
    if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) return EarlyRequest::Help;
    if (std::strcmp(argument, "-V") == 0 || std::strcmp(argument, "--version") == 0) return EarlyRequest::Version;
  }
  return EarlyRequest::None;
}

std::string SettingsFileShown() {
  // Where the program really keeps them: $XDG_DATA_HOME when it is set to an
  // absolute path, as the XDG rules say, else ~/.local/share.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  std::string folder = dataHome != nullptr && dataHome[0] == '/' ? dataHome : "~/.local/share";
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + kSettingsFolderName + "/" + kSettingsFileName;
}

std::string UsageText() {
  return "Usage: zentavo [OPTION]... [FILE]...\n"
         "Opens the Zentavo Audio Converter window with the FILEs (paths or file:// URLs)\n"
         "in its list, as a file manager's \"Open with\" does.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "  --             end of options: every later argument is a file\n"
         "\n"
         "Qt's own options (-platform, -style, -display and the like) are taken too.\n"
         "Settings: " + SettingsFileShown() + ".\n"
         "To convert without a window: zentavo-convert --help.\n";
}

std::string VersionText() { return "zentavo (Zentavo Audio Converter) " ZENTAVO_VERSION "\n"; }

#include "app/known_folders.h"

#include <unistd.h>

#include <QStandardPaths>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

fs::path QueryKnownFolder(KnownFolder folder) {
  const auto location = folder == KnownFolder::Music ? QStandardPaths::MusicLocation
                                                     : QStandardPaths::GenericDataLocation;
  const QString path = QStandardPaths::writableLocation(location);
  if (path.isEmpty()) return {};
  return fs::path(path.toStdString());
}

fs::path GetSettingsFolder() {
  fs::path base = QueryKnownFolder(KnownFolder::DataHome);
  // Without a data folder the settings folder sits at the file-system root,
  // where creating it usually fails; loading then falls back to the defaults.
  if (base.empty()) base = "/";
  const fs::path folder = base / kSettingsFolderName;

  std::error_code error;
  if (!fs::exists(fs::symlink_status(folder, error))) {
    // ~/.local/share itself may be missing on a fresh account.
    fs::create_directories(folder, error);
  }
  return folder;
}

fs::path IntermediateFolder() { return GetSettingsFolder(); }

namespace {

// Permission bits say little for root or on pseudo file systems (/proc
// refuses to make anything whatever they say): a folder counts only when a
// folder, as each run makes one, can really be made and removed in it.
bool UsableFolder(const fs::path& folder) {
  std::error_code error;
  if (!folder.is_absolute() || !fs::is_directory(folder, error) || access(folder.c_str(), W_OK | X_OK) != 0)
    return false;
  std::string probe = (folder / "zentavo-probe-XXXXXX").string();
  if (mkdtemp(probe.data()) == nullptr) return false;
  rmdir(probe.c_str());
  return true;
}

}  // namespace

fs::path TemporaryFolder(std::string& warning) {
  constexpr const char* kFallback = "/tmp";
  warning.clear();
  const char* variable = std::getenv("TMPDIR");
  if (variable != nullptr && *variable != '\0') {
    if (UsableFolder(variable)) return variable;
    warning = "TMPDIR=" + std::string(variable) + " is not a folder this user can write; using " + kFallback;
  }
  if (UsableFolder(kFallback)) return kFallback;
  warning = std::string("no usable folder for temporary files (TMPDIR, ") + kFallback + ")";
  return {};
}

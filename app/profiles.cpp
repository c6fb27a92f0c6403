/*
 * Finds, reads, lists and formats named sets of choices kept as small text files. ProfileFolders
 * sets the order of lookup, which FindProfile and ListProfiles both follow, so the earlier folder
 * wins in either. Both hand the file to ReadProfileFile, which gives a whole profile or none.
 * Option names are checked here for their form only, not for whether such an option exists.
 */
#include "app/profiles.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "app/known_folders.h"

namespace fs = std::filesystem;

namespace {

// A profile is a few lines; anything larger is not one.
constexpr uintmax_t kMaxProfileBytes = 64 * 1024;

// Carriage returns count as blanks because getline removes only the line feed, so files with CRLF
// line ends read the same.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool IsOptionName(const std::string& name) {
  return !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
         });
}

fs::path UserProfileFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME. When that is no absolute path
  // either, the empty result makes ProfileFolders leave the user's folder out.
  fs::path base = config != nullptr && config[0] == '/' ? fs::path(config) : fs::path();
  if (base.empty()) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = fs::path(home) / ".config";
  }
  return base / "zentavo" / "profiles";
}

}  // namespace

std::vector<fs::path> ProfileFolders() {
  std::vector<fs::path> folders;
  if (fs::path user = UserProfileFolder(); !user.empty()) folders.push_back(std::move(user));
  // A test or a relocated install may name the shipped folder.
  if (const char* shipped = std::getenv("ZENTAVO_PROFILES_DIR"); shipped != nullptr && shipped[0] != '\0')
    folders.emplace_back(shipped);
  else
    folders.emplace_back(ZENTAVO_SHIPPED_PROFILES_DIR);
  return folders;
}

// With no slash and no leading dot allowed, a name is a single path component, so the path
// FindProfile builds from it stays directly inside the folder.
bool IsProfileName(const std::string& name) {
  return !name.empty() && name[0] != '.' && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

std::optional<Profile> ReadProfileFile(const fs::path& file, std::string& error) {
  std::error_code code;
  // Checked before opening, since opening a FIFO could block. When file_size fails it returns the
  // largest uintmax_t, which is over the limit, so that file is refused as well.
  if (!fs::is_regular_file(file, code) || fs::file_size(file, code) > kMaxProfileBytes) {
    error = file.string() + ": not a profile file";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = file.string() + ": cannot be read";
    return std::nullopt;
  }
  Profile profile;
  profile.name = file.stem().string();
  profile.file = file;
  std::string text;
  for (size_t line = 1; std::getline(in, text); ++line) {
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty()) continue;
    if (trimmed[0] == '#') {
      // A bare "#" leaves the description empty, so the next comment line with text supplies it.
      if (profile.description.empty()) profile.description = Trimmed(trimmed.substr(1));
      continue;
    }
    ProfileEntry entry;
    entry.line = line;
    const size_t equals = trimmed.find('=');
    entry.option = Trimmed(trimmed.substr(0, equals));
    // Only the first "=" divides: "a = b=c" gives option "a" and value "b=c". "a =" has an empty
    // value, while "a" alone has none, and FormatProfileText keeps the two apart.
    if (equals != std::string::npos) entry.value = Trimmed(trimmed.substr(equals + 1));
    if (entry.option.starts_with("--")) entry.option.erase(0, 2);
    if (!IsOptionName(entry.option)) {
      error = file.string() + ":" + std::to_string(line) + ": not a choice: " + trimmed;
      return std::nullopt;
    }
    profile.entries.push_back(std::move(entry));
  }
  return profile;
}

std::optional<Profile> FindProfile(const std::string& name, std::string& error) {
  if (!IsProfileName(name)) {
    error = "'" + name + "' is no profile name";
    return std::nullopt;
  }
  for (const fs::path& folder : ProfileFolders()) {
    const fs::path file = folder / (name + kProfileExtension);
    std::error_code code;
    // The first file that exists decides, even when it is broken: the error is returned and later
    // folders are not tried.
    if (fs::exists(file, code)) return ReadProfileFile(file, error);
  }
  error = "no profile named '" + name + "'";
  return std::nullopt;
}

std::vector<Profile> ListProfiles() {
  // The map gives the order by name, and its keys tell which names an earlier folder has already
  // taken.
  std::map<std::string, Profile> found;
  for (const fs::path& folder : ProfileFolders()) {
    std::error_code code;
    for (const fs::directory_entry& item : fs::directory_iterator(folder, code)) {
      const fs::path& file = item.path();
      const std::string name = file.stem().string();
      if (file.extension() != kProfileExtension || !IsProfileName(name) || found.count(name) != 0) continue;
      std::string error;
      std::optional<Profile> profile = ReadProfileFile(file, error);
      // A broken file still takes its name, so it hides a later folder's profile here just as it
      // does in FindProfile.
      if (!profile) {
        profile.emplace();
        profile->name = name;
        profile->file = file;
        profile->description = error;
      }
      found.emplace(name, std::move(*profile));
    }
  }
  std::vector<Profile> profiles;
  for (auto& [name, profile] : found) profiles.push_back(std::move(profile));
  return profiles;
}

std::string FormatProfileText(const std::string& description, const std::vector<ProfileEntry>& entries) {
  std::ostringstream text;
  if (!description.empty()) text << "# " << description << "\n";
  for (const ProfileEntry& entry : entries) {
    text << entry.option;
    if (entry.value) text << " = " << *entry.value;
    text << "\n";
  }
  return text.str();
}

#pragma once
// Where the program keeps its files: the per-user settings folder, where the
// dialog's runs keep their intermediate files, and the temporary folder.

#include <filesystem>
#include <string>

enum class KnownFolder {
  DataHome,  // $XDG_DATA_HOME, by default ~/.local/share
  Music,           // the user's music folder
};

inline constexpr const char* kSettingsFolderName = "Zentavo Audio Converter";

// The folder's path, or an empty path when the system cannot give it.
std::filesystem::path QueryKnownFolder(KnownFolder folder);

// The settings folder, created (with any missing parents) when nothing of
// that name exists. Every call repeats the check.
std::filesystem::path GetSettingsFolder();

// Where the dialog's runs make their private folders for intermediate WAV
// files: the settings folder.
std::filesystem::path IntermediateFolder();

// The folder for temporary files: $TMPDIR when it names a folder this user
// can write, else /tmp with `warning` saying why $TMPDIR was passed over.
// Empty (and `warning` set) when neither is usable.
std::filesystem::path TemporaryFolder(std::string& warning);

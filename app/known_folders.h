#pragma once
// Where the program keeps its files: the per-user settings folder and the
// intermediate WAV file in it.

#include <filesystem>
#include <string>

enum class KnownFolder {
  RoamingAppData,  // $XDG_DATA_HOME, by default ~/.local/share
  Music,           // the user's music folder
};

inline constexpr const char* kSettingsFolderName = "Zentavo Audio Converter";
inline constexpr const char* kTempWavFileName = "output.wav";

// The folder's path, or an empty path when the system cannot give it.
std::filesystem::path QueryKnownFolder(KnownFolder folder);

// The settings folder, created (with any missing parents) when nothing of
// that name exists. Every call repeats the check.
std::filesystem::path GetSettingsFolder();

// The intermediate WAV file every first stage writes: settings folder/output.wav.
std::filesystem::path TempWavFile();

// The folder for temporary files: $TMPDIR when it names a folder this user
// can write, else /tmp with `warning` saying why $TMPDIR was passed over.
// Empty (and `warning` set) when neither is usable.
std::filesystem::path TemporaryFolder(std::string& warning);

#pragma once
// Profiles: named sets of choices ("phone", "car", "archive"), one readable
// file each. The user's own live in $XDG_CONFIG_HOME/zentavo/profiles
// (~/.config/zentavo/profiles), the shipped ones in the data folder the
// program is installed with; a user's profile of a name hides the shipped
// one.
//
// A file holds one choice a line, named as the command line's long option
// without its dashes: "max-rate = 48000", or the name alone for a switch
// ("verify"). Blank lines and lines starting with "#" are left out; the
// first comment line describes the profile.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kProfileExtension = ".ini";

struct ProfileEntry {
  size_t line = 0;                   // in its file, from 1
  std::string option;                // a long option's name, without "--"
  std::optional<std::string> value;  // none for a switch

  bool operator==(const ProfileEntry&) const = default;
};

struct Profile {
  std::string name;
  std::filesystem::path file;
  std::string description;  // the first comment line, without "#"
  std::vector<ProfileEntry> entries;
};

// Where profiles are looked up, the user's folder first.
std::vector<std::filesystem::path> ProfileFolders();

// Whether `name` may name a profile: letters, digits, "-", "_" and ".", not
// starting with a dot.
bool IsProfileName(const std::string& name);

// Reads the profile file `file`. nullopt with `error` ("FILE:LINE: why", or
// why it cannot be read) when any line is not a choice: nothing of a broken
// profile is ever applied.
std::optional<Profile> ReadProfileFile(const std::filesystem::path& file, std::string& error);

// The profile of `name` from the first folder that holds it.
std::optional<Profile> FindProfile(const std::string& name, std::string& error);

// Every profile that can be found, by name, the user's over the shipped ones;
// a file that cannot be read is listed with its reason as description.
std::vector<Profile> ListProfiles();

// The text of a profile file holding `entries` after a comment line of
// `description` (none when empty).
std::string FormatProfileText(const std::string& description, const std::vector<ProfileEntry>& entries);

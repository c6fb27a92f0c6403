#pragma once
// Files handed to the program on its command line, as a desktop's "Open with"
// passes them: local paths, or file URLs from launchers that send those.

#include <string>

#include <QStringList>

// The local paths among `arguments` (the first, the program, left out), in
// order; URLs of other schemes are dropped.
QStringList FilesFromArguments(const QStringList& arguments);

// What the arguments ask for before any window opens: -h/--help and
// -V/--version print their text and end the program (the first one found
// wins; "--" ends the options, so a file may be named "--help").
enum class EarlyRequest { None, Help, Version };
EarlyRequest EarlyRequestOf(int argc, const char* const* argv);

// The texts those print on standard output.
std::string UsageText();
// The settings file's path as --help names it.
std::string SettingsFileShown();
std::string VersionText();

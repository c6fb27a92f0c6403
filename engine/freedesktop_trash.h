#pragma once
// The freedesktop.org trash: a file moved there keeps a .trashinfo file
// saying where it came from and when, so a file manager can put it back.
//
// A file on the file system of the home trash ($XDG_DATA_HOME/Trash) goes
// there; one elsewhere goes to its file system's own trash, "$topdir/.Trash/$uid"
// when the administrator made a sticky ".Trash" folder, else "$topdir/.Trash-$uid".
// A file is only ever renamed, never copied: it cannot be lost half way.
//
// A trash someone else could read or plant is never used: ".Trash" must be a
// real sticky folder and "$uid" in it this user's; ".Trash-$uid" this
// user's; both made mode 0700 (FAT and exFAT keep no modes); the home trash
// this user's.
// Otherwise the file stays where it is and the reason says why.

#include <filesystem>
#include <optional>
#include <string>

// The home trash: `dataHome`/Trash.
std::filesystem::path HomeTrashFolder(const std::filesystem::path& dataHome);

// The user's data folder: `given` when absolute, else $XDG_DATA_HOME when
// absolute (a relative or empty one is ignored), else $HOME/.local/share,
// else the account's home from the password database.
std::optional<std::filesystem::path> UserDataHome(const std::filesystem::path& given);

// The trash of the file system whose top folder is `top`, checked (and made
// when missing) by the rules above; nullopt with `reason` when none is safe.
std::optional<std::filesystem::path> FileSystemTrash(const std::filesystem::path& top, std::string& reason);

// Moves `file` (absolute or relative to the working folder) into the trash
// of its file system, with `dataHome` the user's data folder. False with
// `reason` when no trash can take it; the file then stays where it was.
bool MoveToTrash(const std::filesystem::path& file, const std::filesystem::path& dataHome,
                 std::string& reason);

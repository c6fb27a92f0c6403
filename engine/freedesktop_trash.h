#pragma once
// The freedesktop.org trash: a file moved there keeps a .trashinfo file
// saying where it came from and when, so a file manager can put it back.
//
// A file on the file system of the home trash ($XDG_DATA_HOME/Trash) goes
// there; one elsewhere goes to its file system's own trash, "$topdir/.Trash/$uid"
// when the administrator made a sticky ".Trash" folder, else "$topdir/.Trash-$uid".
// A file is only ever renamed, never copied: it cannot be lost half way.

#include <filesystem>
#include <string>

// The home trash: `dataHome`/Trash.
std::filesystem::path HomeTrashFolder(const std::filesystem::path& dataHome);

// Moves `file` (absolute or relative to the working folder) into the trash
// of its file system, with `dataHome` the user's data folder. False with
// `reason` when no trash can take it; the file then stays where it was.
bool MoveToTrash(const std::filesystem::path& file, const std::filesystem::path& dataHome,
                 std::string& reason);

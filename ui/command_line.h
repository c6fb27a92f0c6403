#pragma once
// Files handed to the program on its command line, as a desktop's "Open with"
// passes them: local paths, or file URLs from launchers that send those.

#include <QStringList>

// The local paths among `arguments` (the first, the program, left out), in
// order; URLs of other schemes are dropped.
QStringList FilesFromArguments(const QStringList& arguments);

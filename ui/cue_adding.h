#pragma once
// The dialog's one question per add about disc images with a CUE sheet:
// their tracks, or each image as one file.

#include <filesystem>
#include <vector>

#include "app/settings.h"
#include "probe/cue_tracks.h"
#include "ui/ui_seams.h"

class QWidget;

// How the paths of one add are taken. When one of them is an image with a
// sheet and the settings do not already say "always as tracks", the user is
// asked once: Yes adds tracks, No one file, Yes to All tracks from now on
// (kept in `settings`). Folders are not looked into: the sheets found in
// them bring their tracks anyway.
CueChoice ChooseCueAdding(QWidget* parent, const UiSeams& seams, Settings& settings,
                          const std::vector<std::filesystem::path>& paths);

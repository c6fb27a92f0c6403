#pragma once
// The dialog's one question per add about disc images with a CUE sheet:
// their tracks, or each image as one file.

#include <filesystem>
#include <optional>
#include <vector>

#include "app/settings.h"
#include "probe/cue_tracks.h"
#include "ui/ui_seams.h"

class QWidget;

// How the paths of one add are taken, or nullopt when the user cancelled
// the add. When one of them is an image with a sheet and neither the
// settings nor `tracksUntilClosed` already say "always as tracks", the user is
// asked once: Yes adds tracks, No one file, Yes to All tracks until the
// program closes (sets `tracksUntilClosed`; Options holds the lasting
// choice), Cancel (and Esc) adds nothing. Folders are not looked into: the
// sheets found in them bring their tracks anyway.
std::optional<CueChoice> ChooseCueAdding(QWidget* parent, const UiSeams& seams, const Settings& settings,
                                         bool& tracksUntilClosed, const std::vector<std::filesystem::path>& paths);

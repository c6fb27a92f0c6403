/*
 * Holds the layouts of four dialogs as read-only tables. A dialog function builds its table on the
 * first call and returns a reference to that same object from then on. A row gives id, kind, text,
 * rectangle and resize shares, with a trailing false for controls that start hidden; the id list
 * after the rows sets the focus order independently of row order. Ids such as kOk and kIcon recur
 * across dialogs, so Find needs the template as well as the id.
 */
#include "resources/dialog_templates.h"

namespace dlg {

namespace {

// The shares are in the order moveX, moveY, growX, growY; all zero keeps a control where it is.
constexpr Resize kFixed{};
// The top left corner stays and the far edges follow the window: 40 units wider takes the file
// list from 492 to 532, still 21 short of the dialog's right edge.
constexpr Resize kGrowBoth{0, 0, 100, 100};
// Keeps the distance to the bottom right corner: with the same 40 units, Exit goes from x 478 to
// 518.
constexpr Resize kMoveBoth{100, 100, 0, 0};
// For rows below the file list that span the dialog: they go down with the bottom edge and stretch
// sideways, but keep their height.
constexpr Resize kDownGrowX{0, 100, 100, 0};
constexpr Resize kDown{0, 100, 0, 0};

}  // namespace

// Only the file list and its Source frame take up extra height; the other rows move down by all of
// it. A new row below the list needs a moveY of 100 too, or the growing list would run over it.
// The status line and the button shown at its end both end at x 516, and their shares keep those
// right edges together at any width.
const Template& MainDialog() {
  using namespace id;
  // The combo heights are not those of the closed fields: the format combo's 179 + 219 = 398 lies
  // past the dialog's 383.
  static const Template t{
      102,
      "Zentavo Audio Converter",
      535,
      383,
      {
          {kOk, Kind::DefaultButton, "OK", {411, 363, 50, 14}, kMoveBoth},
          {kCancel, Kind::Button, "Exit", {478, 363, 50, 14}, kMoveBoth},
          {kFileList, Kind::ListView, "", {22, 15, 492, 110}, kGrowBoth},
          {kAdd, Kind::Button, "Add", {455, 133, 50, 14}, kMoveBoth},
          {-1, Kind::GroupBox, "Source", {7, 3, 521, 156}, kGrowBoth},
          {-1, Kind::GroupBox, "Destination", {7, 165, 521, 82}, kDownGrowX},
          {-1, Kind::Label, "Output format", {21, 182, 47, 8}, kDown},
          {kFormatCombo, Kind::ImageCombo, "", {76, 179, 200, 219}, kDown},
          {kConvert, Kind::Button, "Convert", {455, 222, 50, 14}, kMoveBoth},
          {-1, Kind::GroupBox, "Progress", {7, 253, 521, 103}, kDownGrowX},
          {kTotalBar, Kind::ProgressBar, "", {82, 282, 401, 8}, kDownGrowX},
          {kFileBar, Kind::ProgressBar, "", {82, 268, 401, 8}, kDownGrowX},
          {kFilePercent, Kind::Label, "", {493, 269, 28, 8}, kMoveBoth},
          {kTotalPercent, Kind::Label, "", {493, 281, 28, 8}, kMoveBoth},
          {kOptions, Kind::Button, "Options", {7, 363, 50, 14}, kDown},
          {-1, Kind::Label, "File", {21, 269, 12, 8}, kDown},
          {-1, Kind::Label, "Total", {21, 281, 17, 8}, kDown},
          {kRateCombo, Kind::Combo, "", {76, 201, 48, 112}, kDown},
          {kVbr, Kind::CheckBox, "VBR", {287, 202, 29, 12}, kDown, false},  // shown for MP3; tall enough for its box
          {kOutputFolder, Kind::Edit, "", {76, 224, 200, 14}, kDown},
          {kBrowseFolder, Kind::IconButton, "", {286, 222, 21, 14}, kDown},
          {kRemove, Kind::Button, "Remove", {328, 133, 50, 14}, kMoveBoth},
          {kFileCount, Kind::Label, "", {52, 269, 25, 8}, kDown},
          {kElapsed, Kind::Label, "", {74, 298, 19, 8}, kDown},
          {kRemaining, Kind::Label, "", {74, 311, 19, 8}, kDown},
          {kTotalTime, Kind::Label, "", {74, 324, 19, 8}, kDown},
          {-1, Kind::Label, "Elapsed", {21, 298, 26, 8}, kDown},
          {-1, Kind::Label, "Remaining", {21, 311, 34, 8}, kDown},
          {-1, Kind::Label, "Total", {21, 324, 17, 8}, kDown},
          {-1, Kind::Label, "Output folder", {21, 226, 44, 8}, kDown},
          {kRemoveAll, Kind::Button, "Remove all", {392, 133, 50, 14}, kMoveBoth},
          {kQualitySlider, Kind::Slider, "", {138, 201, 137, 15}, kDown, false},
          {kRateLabel, Kind::Label, "Bit rate", {21, 203, 24, 8}, kDown},
          {-1, Kind::Label, "Status:", {21, 338, 24, 8}, kDown},
          {kStatus, Kind::Label, "", {74, 338, 442, 8}, kDownGrowX},
          // Shown at the end of the status line while files are being added.
          {kCancelAdding, Kind::Button, "Cancel", {466, 335, 50, 14}, kMoveBoth, false},
      },
      // As the window reads: top to bottom, left to right.
      {kFileList, kRemove, kRemoveAll, kAdd, kFormatCombo, kRateCombo, kVbr, kQualitySlider,
       kOutputFolder, kBrowseFolder, kConvert, kCancelAdding, kOptions, kOk, kCancel},
  };
  return t;
}

// The rows all use kFixed, so this layout has no answer to a change of window size.
const Template& OptionsDialog() {
  using namespace id;
  static const Template t{
      144,
      "Options",
      309,
      176,
      {
          {-1, Kind::GroupBox, "Midi", {8, 7, 294, 59}, kFixed},
          {-1, Kind::Label, "Sound font", {17, 22, 48, 8}, kFixed},
          {kSoundFontText, Kind::Label, "", {63, 22, 213, 8}, kFixed},
          {kBrowseSoundFont, Kind::IconButton, "", {284, 21, 18, 14}, kFixed},
          {kCopyTags, Kind::CheckBox, "Copy tags and cover art", {8, 74, 294, 10}, kFixed},
          {kKeepGoing, Kind::CheckBox, "Go on with the next file when one fails", {8, 88, 294, 10}, kFixed},
          {kKeepFolders, Kind::CheckBox, "Keep the folder layout below the added folder", {8, 102, 294, 10}, kFixed},
          {-1, Kind::Label, "Files converted at once", {8, 120, 100, 8}, kFixed},
          {kLanes, Kind::SpinBox, "", {110, 117, 40, 14}, kFixed},
          {kOk, Kind::DefaultButton, "OK", {198, 155, 50, 14}, kFixed},
          {kCancel, Kind::Button, "Cancel", {252, 155, 50, 14}, kFixed},
      },
      {kBrowseSoundFont, kCopyTags, kKeepGoing, kKeepFolders, kLanes, kOk, kCancel},
  };
  return t;
}

// ZENTAVO_VERSION is joined to the text by literal concatenation, so it has to be a string literal
// itself.
const Template& AboutDialog() {
  using namespace id;
  static const Template t{
      100,
      "About Zentavo Audio Converter",
      305,
      137,
      {
          // The texts start right of the icon, so that the longest fits the
          // frame at any scale.
          {-1, Kind::Label, "Zentavo Audio Converter, Version " ZENTAVO_VERSION, {104, 18, 186, 8}, kFixed},
          {-1, Kind::Label, "Copyright \u00A9 2024 Zentavo", {104, 30, 186, 8}, kFixed},
          {kLicence, Kind::Label, "Licence: GNU GPL, version 3 or later", {104, 46, 186, 8}, kFixed},
          {-1, Kind::Label, "Documentation:", {104, 62, 186, 8}, kFixed},
          {kDocumentation, Kind::Label, "", {104, 73, 186, 8}, kFixed},
          {-1, Kind::GroupBox, "", {7, 7, 291, 102}, kFixed},
          {kIcon, Kind::Placeholder, "", {23, 18, 20, 20}, kFixed, false},
          {kOk, Kind::DefaultButton, "OK", {248, 116, 50, 14}, kFixed},
      },
      {kOk},
  };
  return t;
}

// The focus order starts at No, the default button, although Yes stands to its left.
const Template& OverwriteDialog() {
  using namespace id;
  static const Template t{
      150,
      "",
      300,
      107,
      {
          {kOk, Kind::Button, "Yes", {72, 86, 50, 14}, kFixed},
          // Enter keeps the existing file.
          {kCancel, Kind::DefaultButton, "No", {128, 86, 50, 14}, kFixed},
          {kStop, Kind::Button, "Stop", {184, 86, 50, 14}, kFixed},
          {kIcon, Kind::Icon, "", {18, 16, 21, 20}, kFixed},
          {kConflictName, Kind::Label, "", {81, 29, 209, 8}, kFixed},
          {kConflictFolder, Kind::Label, "", {81, 40, 209, 8}, kFixed},
          {kApplyToAll, Kind::CheckBox, "Do this for all conflicts", {81, 56, 158, 10}, kFixed},
          {-1, Kind::Label, "File already exists. Do you want to overwrite?", {81, 15, 148, 8}, kFixed},
      },
      {kCancel, kOk, kStop, kApplyToAll},
  };
  return t;
}

// Returns the first match in row order. Looking up -1 therefore gives the first control without an
// id of its own, on the main dialog the Source frame, and not nullptr. The pointer leads into the
// template's own vector: it lasts for the rest of the run with the four dialogs above, but only as
// long as the template with a local copy.
const Control* Find(const Template& t, int controlId) {
  for (const Control& c : t.controls)
    if (c.id == controlId) return &c;
  return nullptr;
}

}  // namespace dlg

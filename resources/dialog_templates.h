#pragma once
// The dialog templates as tables: every control with its id, kind, text and
// rectangle in dialog units, and for resizable dialogs the share of the
// window's growth each control moves and grows by.

#include <vector>

namespace dlg {

enum class Kind {
  ListView,
  Button,
  DefaultButton,
  IconButton,  // a push button that shows an icon
  GroupBox,
  Label,
  ImageCombo,  // drop-down list with images
  Combo,       // drop-down list
  CheckBox,
  Slider,
  SpinBox,     // a number with up and down arrows
  Edit,
  ProgressBar,
  Icon,         // a picture (message icon, program icon)
  Placeholder,  // hidden marker of a place
};

// Percent of the change of the dialog's width / height.
struct Resize {
  int moveX = 0;
  int moveY = 0;
  int growX = 0;
  int growY = 0;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Control {
  int id = -1;  // -1 for controls nobody addresses
  Kind kind = Kind::Label;
  const char* text = "";
  Rect rect;
  Resize resize;
  bool visible = true;
};

struct Template {
  int id = 0;
  const char* caption = "";
  int width = 0;  // dialog units
  int height = 0;
  std::vector<Control> controls;
  std::vector<int> tabOrder;  // ids, in the order keyboard focus moves
};

// Control ids shared by code and templates.
namespace id {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;  // Exit on the main dialog, No on the question
// Main dialog
inline constexpr int kFileList = 1002;
inline constexpr int kAdd = 1004;
inline constexpr int kFormatCombo = 1005;
inline constexpr int kConvert = 1006;
inline constexpr int kTotalBar = 1007;
inline constexpr int kFileBar = 1008;
inline constexpr int kFilePercent = 1009;
inline constexpr int kTotalPercent = 1010;
inline constexpr int kOptions = 1012;
inline constexpr int kRateCombo = 1018;
inline constexpr int kVbr = 1019;
inline constexpr int kOutputFolder = 1020;
inline constexpr int kBrowseFolder = 1021;
inline constexpr int kRemove = 1023;
inline constexpr int kFileCount = 1024;
inline constexpr int kElapsed = 1025;
inline constexpr int kRemaining = 1026;
inline constexpr int kTotalTime = 1027;
inline constexpr int kRemoveAll = 1028;
inline constexpr int kQualitySlider = 1031;
inline constexpr int kRateLabel = 1032;
inline constexpr int kStatus = 1033;
inline constexpr int kCancelAdding = 1043;
// Options
inline constexpr int kBrowseSoundFont = 1015;
inline constexpr int kSoundFontText = 1016;
inline constexpr int kKeepFolders = 1042;
inline constexpr int kCopyTags = 1041;
inline constexpr int kKeepGoing = 1035;
inline constexpr int kLanes = 1044;  // files converted at once
// About and the overwrite question
inline constexpr int kLicence = 1104;
inline constexpr int kDocumentation = 1105;  // the local documentation's folder
inline constexpr int kIcon = 1030;
inline constexpr int kApplyToAll = 1034;
inline constexpr int kConflictName = 1101;    // the overwrite question's file
inline constexpr int kConflictFolder = 1102;  // and its folder
inline constexpr int kStop = 1103;            // ends the run from the question
}  // namespace id

const Template& MainDialog();       // 102
const Template& OptionsDialog();    // 144
const Template& AboutDialog();      // 100
const Template& OverwriteDialog();  // 150

// The control of `id` in `t`; nullptr when it has none.
const Control* Find(const Template& t, int controlId);

}  // namespace dlg

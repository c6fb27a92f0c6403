// The settings reader on arbitrary file bytes. What it read must be written
// back and read again to the same values (the window size is read, never
// written), as long as no value holds a key's bracket: a value that names a
// key sets that key too, as older copies of the file's reader did.

#include <cstdint>
#include <string_view>

#include "app/settings.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Settings read = DefaultSettings("/home/user/Music");
  ApplySettingsText(bytes, read);

  if (read.outputFolder.find('[') == std::string::npos &&
      read.soundFontPath.find('[') == std::string::npos && read.namePattern.find('[') == std::string::npos &&
      read.playlistName.find('[') == std::string::npos) {
    Settings again = DefaultSettings("/somewhere/else");
    ApplySettingsText(FormatSettingsText(read), again);
    again.windowWidthPercent = read.windowWidthPercent;
    again.windowHeightPercent = read.windowHeightPercent;
    fuzz::Check(again == read, "settings: written and read again");
  }
  return 0;
}

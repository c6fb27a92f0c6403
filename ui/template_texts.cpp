#include "ui/template_texts.h"

#include <QtGlobal>

const std::vector<std::string_view>& TemplateTexts() {
  static const std::vector<std::string_view> kTexts = {
      QT_TRANSLATE_NOOP("Template", "OK"),
      QT_TRANSLATE_NOOP("Template", "Exit"),
      QT_TRANSLATE_NOOP("Template", "Add"),
      QT_TRANSLATE_NOOP("Template", "Source"),
      QT_TRANSLATE_NOOP("Template", "Destination"),
      QT_TRANSLATE_NOOP("Template", "Output format"),
      QT_TRANSLATE_NOOP("Template", "Convert"),
      QT_TRANSLATE_NOOP("Template", "Progress"),
      QT_TRANSLATE_NOOP("Template", "Options"),
      QT_TRANSLATE_NOOP("Template", "File"),
      QT_TRANSLATE_NOOP("Template", "Total"),
      QT_TRANSLATE_NOOP("Template", "VBR"),
      QT_TRANSLATE_NOOP("Template", "Remove"),
      QT_TRANSLATE_NOOP("Template", "Elapsed"),
      QT_TRANSLATE_NOOP("Template", "Remaining"),
      QT_TRANSLATE_NOOP("Template", "Output folder"),
      QT_TRANSLATE_NOOP("Template", "Remove all"),
      QT_TRANSLATE_NOOP("Template", "Bit rate"),
      QT_TRANSLATE_NOOP("Template", "Status:"),
      QT_TRANSLATE_NOOP("Template", "Cancel"),
      QT_TRANSLATE_NOOP("Template", "Midi"),
      QT_TRANSLATE_NOOP("Template", "Sound font"),
      QT_TRANSLATE_NOOP("Template", "Copy tags and cover art"),
      QT_TRANSLATE_NOOP("Template", "Go on with the next file when one fails"),
      QT_TRANSLATE_NOOP("Template", "Keep the folder layout below the added folder"),
      QT_TRANSLATE_NOOP("Template", "Files converted at once"),
      QT_TRANSLATE_NOOP("Template", "Licence: GNU GPL, version 3 or later"),
      QT_TRANSLATE_NOOP("Template", "Documentation:"),
      QT_TRANSLATE_NOOP("Template", "Yes"),
      QT_TRANSLATE_NOOP("Template", "No"),
      QT_TRANSLATE_NOOP("Template", "Stop"),
      QT_TRANSLATE_NOOP("Template", "Do this for all conflicts"),
      QT_TRANSLATE_NOOP("Template", "File already exists. Do you want to overwrite?"),
      QT_TRANSLATE_NOOP("Template", "Zentavo Audio Converter"),
      QT_TRANSLATE_NOOP("Template", "About Zentavo Audio Converter"),
  };
  return kTexts;
}

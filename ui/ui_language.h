#pragma once
// The dialog in the user's language: the program's own translation (built
// in under :/translations) and Qt's for its standard buttons and boxes, for
// the languages the locale names (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).

#include <QLocale>
#include <QTranslator>

class UiLanguage {
 public:
  // Installs the translations for `locale` into the running application and
  // takes them out again when it goes; English needs none.
  explicit UiLanguage(const QLocale& locale = QLocale::system());
  ~UiLanguage();
  UiLanguage(const UiLanguage&) = delete;
  UiLanguage& operator=(const UiLanguage&) = delete;

  // Whether the program's own texts are translated (false for English and
  // for a language nobody has translated yet).
  bool translated() const { return programLoaded_; }

 private:
  QTranslator qt_;
  QTranslator program_;
  bool qtLoaded_ = false;
  bool programLoaded_ = false;
};

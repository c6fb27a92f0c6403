#include "ui/ui_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>

UiLanguage::UiLanguage(const QLocale& locale) {
  // Qt's own first, so that the program's texts win where both translate one.
  qtLoaded_ = qt_.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
              QCoreApplication::installTranslator(&qt_);
  programLoaded_ = program_.load(locale, QStringLiteral("zentavo"), QStringLiteral("_"),
                                 QStringLiteral(":/translations")) &&
                   QCoreApplication::installTranslator(&program_);
  // Numbers are written as the texts around them are: a German window
  // writes "7,4" even where the system's own locale is C.
  if (programLoaded_) {
    const QLocale texts(program_.language());
    if (texts.language() != locale.language() || locale.language() == QLocale::C) QLocale::setDefault(texts);
  }
}

UiLanguage::~UiLanguage() {
  if (programLoaded_) QCoreApplication::removeTranslator(&program_);
  if (qtLoaded_) QCoreApplication::removeTranslator(&qt_);
}

#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace kirlat::window {

bool installQtTranslations(QCoreApplication& app, const QLocale& locale) {
  // Owned by the application, which keeps it as long as it runs.
  auto* translator = new QTranslator(&app);
  // QTranslator::load() tries each of the locale's languages (LANGUAGE first,
  // then LC_ALL, LC_MESSAGES and LANG) in the folder where Qt keeps them.
  if (!translator->load(locale, u"qtbase"_s, u"_"_s,
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

}  // namespace kirlat::window

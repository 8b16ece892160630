// Qt's own translations, for the words Qt itself shows in the window: the text
// box's context menu ("Undo", "Paste"...), which would otherwise stay English
// beside the window's Russian captions.
#pragma once

#include <QLocale>

class QCoreApplication;

namespace kirlat::window {

// Installs Qt's translation for the first of `locale`'s languages that has one
// (qtbase_*.qm, from Debian's qt6-translations-l10n) into `app`. Returns false,
// changing nothing, when there is none for its languages (as for "C").
bool installQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());

}  // namespace kirlat::window

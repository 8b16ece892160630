// The window program: shows Fm until the user closes it.
#include "fm.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

using namespace Qt::StringLiterals;

namespace {

// The application icon, when the build compiled it in. The SVG needs Qt's SVG
// plugins at run time; the PNG sizes serve where they are missing.
QIcon appIcon() {
  QIcon icon;
  for (const QString& file :
       {u":/icons/kirlat.svg"_s, u":/icons/kirlat-256.png"_s, u":/icons/kirlat-48.png"_s})
    if (QFile::exists(file))
      icon.addFile(file);
  return icon;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setWindowIcon(appIcon());
  // Ties the window to the installed desktop entry, whose icon Wayland shows.
  QGuiApplication::setDesktopFileName(u"io.github.kirlat.Kirlat"_s);

  kirlat::window::Fm fm;
  fm.show();
  return QApplication::exec();
}

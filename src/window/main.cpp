// The window program: shows Fm until the user closes it. `--help` and
// `--version` print and exit, as desktop programs do.
#include "fm.h"
#include "translations.h"

#include <kirlat/version.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QIcon>

#include <cstdio>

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

// The program takes no arguments of its own besides these two (and Qt's, such
// as -platform and -style, which QApplication takes out first).
void describeOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(u"Rewrites Russian text in lower-case Latin letters: type or "
                                   "paste it into the window and press KIRLAT.\n"
                                   "kirlat-cli does the same for files and pipes."_s);
  parser.addHelpOption();
  parser.addVersionOption();
}

// Whether the arguments ask only for text (help or the version). Those are
// printed before the window system is reached, so that they also work without
// a display, over ssh or in a script. (--help-all lists the window system's
// options too, which only QApplication knows.)
bool asksForText(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  describeOptions(parser);
  parser.parse(arguments);  // Qt's own options are unknown here; they do not matter
  return parser.isSet(u"help"_s) || parser.isSet(u"version"_s);
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(u"kirlat"_s);
  QCoreApplication::setApplicationVersion(QStringLiteral(KIRLAT_VERSION_STRING));
  QCommandLineParser parser;
  describeOptions(parser);
  if (asksForText(argc, argv)) {
    const QCoreApplication app(argc, argv);
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(u"version"_s))
      parser.showVersion();  // each of these exits
    parser.showHelp(0);
  }

  QApplication app(argc, argv);
  // Anything else on the command line is an error, said on standard error
  // with exit status 1.
  parser.process(app);
  if (!parser.positionalArguments().isEmpty()) {
    const QString message =
        u"kirlat: unexpected argument '%1' (the window takes its text in the "
        "text box; kirlat-cli converts files)\n"_s.arg(parser.positionalArguments().constFirst());
    std::fputs(message.toLocal8Bit().constData(), stderr);
    return 1;
  }

  kirlat::window::installQtTranslations(app);
  QApplication::setWindowIcon(appIcon());
  // Ties the window to the installed desktop entry, whose icon Wayland shows.
  QGuiApplication::setDesktopFileName(u"io.github.kirlat.Kirlat"_s);

  kirlat::window::Fm fm;
  fm.show();
  return QApplication::exec();
}

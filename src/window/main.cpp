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

// The options that QGuiApplication and QApplication take out of the command
// line themselves (their documentation lists them).
bool isQtOption(const QString& name) {
  static const QStringList names{u"platform"_s,      u"platformpluginpath"_s,
                                 u"platformtheme"_s, u"plugin"_s,
                                 u"qmljsdebugger"_s, u"qwindowgeometry"_s,
                                 u"qwindowicon"_s,   u"qwindowtitle"_s,
                                 u"reverse"_s,       u"session"_s,
                                 u"style"_s,         u"stylesheet"_s,
                                 u"widgetcount"_s,   u"display"_s,
                                 u"geometry"_s,      u"title"_s,
                                 u"name"_s,          u"visual"_s,
                                 u"nograb"_s,        u"dograb"_s,
                                 u"sync"_s,          u"fn"_s,
                                 u"font"_s,          u"bg"_s,
                                 u"background"_s,    u"fg"_s,
                                 u"foreground"_s,    u"btn"_s,
                                 u"button"_s,        u"im"_s,
                                 u"inputstyle"_s,    u"ncols"_s,
                                 u"cmap"_s};
  return names.contains(name);
}

// What the arguments ask before the window system is reached: help or the
// version, which also work without a display (over ssh, in a script), or an
// option that neither the program nor Qt knows, which is an error whether or
// not there is a display to open. (--help-all lists the window system's
// options too, which only QApplication knows.)
struct EarlyRequest {
  bool text = false;
  QString unknown;  // the first unknown option's name, or empty
};

EarlyRequest earlyRequest(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  describeOptions(parser);
  // Qt's own options are single words after one dash ("-style fusion").
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.parse(arguments);
  EarlyRequest request;
  request.text = parser.isSet(u"help"_s) || parser.isSet(u"version"_s);
  for (const QString& name : parser.unknownOptionNames()) {
    if (!isQtOption(name) && name != u"help-all"_s) {
      request.unknown = name;
      break;
    }
  }
  return request;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(u"kirlat"_s);
  QCoreApplication::setApplicationVersion(QStringLiteral(KIRLAT_VERSION_STRING));
  QCommandLineParser parser;
  describeOptions(parser);
  const EarlyRequest early = earlyRequest(argc, argv);
  if (early.text) {
    const QCoreApplication app(argc, argv);
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(u"version"_s))
      parser.showVersion();  // each of these exits
    parser.showHelp(0);
  }

  if (!early.unknown.isEmpty()) {
    // Said as QCommandLineParser says it, before a missing display could end
    // the program with the window system's message instead.
    std::fputs(u"kirlat: Unknown option '%1'.\n"_s.arg(early.unknown).toLocal8Bit().constData(),
               stderr);
    return 1;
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

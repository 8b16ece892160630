// The window program: shows Fm until the user closes it.
#include "fm.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  kirlat::window::Fm fm;
  fm.show();
  return QApplication::exec();
}

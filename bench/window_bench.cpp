// Speed of the window's button on large texts, beside what the text box itself
// needs to take the same result. Runs offscreen.
//
//   window_bench [--repeat N] [SIZE_MB]...     (default: --repeat 3  1 10 50)
//
// For each size, T1 gets that many megabytes (UTF-8) of Russian prose, and
// each figure is the median of N runs, every run in a fresh window:
//   click         Command1 clicked, until the event queue is empty again;
//   setPlainText  T1 holding the same source takes the result by
//                 QPlainTextEdit::setPlainText (no undo);
//   replace       the same through one undoable edit (select all, insert);
//   read, convert parts of the click: T1's text copied out, and romanize().
// Times are wall-clock milliseconds, and CPU milliseconds of the process,
// which a busy machine disturbs less; the ratios are given for both.
// The text is generated unless KIRLAT_BENCH_RUSSIAN names a UTF-8 file.
#include "fm.h"
#include "text_gen.h"

#include <kirlat/kirlat.h>
#include <kirlat/kirlat_ru_to_en.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Lets Qt finish what the change queued (layout, scroll bars, painting).
void settle() {
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QPlainTextEdit* t1Of(kirlat::window::Fm& fm) {
  auto* t1 = fm.findChild<QPlainTextEdit*>(u"T1"_s);
  if (t1 == nullptr)
    qFatal("the window has no T1");
  return t1;
}

// A fresh, shown window whose T1 holds `source`.
struct Window {
  explicit Window(const QString& source) {
    fm.show();
    t1 = t1Of(fm);
    t1->setPlainText(source);
    settle();
  }
  kirlat::window::Fm fm;
  QPlainTextEdit* t1 = nullptr;
};

// Wall-clock and CPU milliseconds since it was made or restarted.
class Timer {
public:
  struct Ms {
    double wall = 0, cpu = 0;
  };
  Timer() { restart(); }
  void restart() {
    wall_.start();
    cpu_ = cpuNow();
  }
  Ms elapsed() const {
    return {static_cast<double>(wall_.nsecsElapsed()) / 1e6, (cpuNow() - cpu_) * 1e3};
  }

private:
  static double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }
  QElapsedTimer wall_;
  double cpu_ = 0;
};

// The times that `step` takes on a fresh window holding `source`, up to the
// moment the event queue is empty; `check` then runs untimed on the window.
Timer::Ms timeOnWindow(const QString& source, const std::function<void(Window&)>& step,
                       const std::function<void(Window&)>& check = {}) {
  Window window(source);
  Timer timer;
  step(window);
  settle();
  Timer::Ms ms = timer.elapsed();
  if (check)
    check(window);
  return ms;
}

// The runs of one step; its medians.
class Times {
public:
  void add(Timer::Ms ms) {
    wall_.push_back(ms.wall);
    cpu_.push_back(ms.cpu);
  }
  Timer::Ms median() const { return {median(wall_), median(cpu_)}; }

private:
  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }
  std::vector<double> wall_, cpu_;
};

struct Row {
  int megabytes = 0;
  double resultMegabytes = 0;
  Timer::Ms click, setPlainText, replace, read, convert;
};

Row measure(int megabytes, int repeat) {
  const std::string utf8 = kirlat::bench::bench_text(
      kirlat::bench::TextKind::russian, static_cast<std::size_t>(megabytes) * 1000 * 1000);
  const QString source = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  // The result the click must give (the window starts with "keep spaces").
  const std::u16string expected =
      kirlat::romanize(kirlat::bench::to_utf16(utf8), kirlat::Spaces::keep);
  const QString result =
      QString::fromUtf16(expected.data(), static_cast<qsizetype>(expected.size()));

  Row row;
  row.megabytes = megabytes;
  row.resultMegabytes = static_cast<double>(result.toUtf8().size()) / 1e6;
  Times click, setPlainText, replace, read, convert;
  for (int i = 0; i < repeat; ++i) {
    click.add(timeOnWindow(
        source,
        [](Window& w) {
          auto* command1 = w.fm.findChild<QPushButton*>(u"Command1"_s);
          command1->click();
        },
        [&](Window& w) {
          // A click that did not convert would not be worth timing.
          if (w.t1->toPlainText() != result)
            qFatal("the click did not give the expected result");
          if (!w.t1->document()->isUndoAvailable())
            qFatal("the click cannot be undone");
        }));
    setPlainText.add(timeOnWindow(source, [&](Window& w) { w.t1->setPlainText(result); }));
    replace.add(timeOnWindow(source, [&](Window& w) {
      QTextCursor cursor(w.t1->document());
      cursor.beginEditBlock();
      cursor.select(QTextCursor::Document);
      cursor.insertText(result);
      cursor.endEditBlock();
    }));
    // The two steps of the click before the text box gets its result.
    {
      Window w(source);
      Timer timer;
      QString raw = w.t1->document()->toRawText();
      std::u16string text(reinterpret_cast<const char16_t*>(raw.constData()),
                          static_cast<std::size_t>(raw.size()));
      std::replace(text.begin(), text.end(), char16_t{0x2029}, u'\n');
      read.add(timer.elapsed());
      timer.restart();
      std::u16string out = kirlat::romanize(text, kirlat::Spaces::keep);
      convert.add(timer.elapsed());
      if (out != expected)
        qFatal("T1 did not give back the text it was given");
    }
  }
  row.click = click.median();
  row.setPlainText = setPlainText.median();
  row.replace = replace.median();
  row.read = read.median();
  row.convert = convert.median();
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  int repeat = 3;
  std::vector<int> sizes;
  const QStringList args = QCoreApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    bool ok = false;
    if (args[i] == u"--repeat"_s && i + 1 < args.size()) {
      repeat = args[++i].toInt(&ok);
    } else {
      sizes.push_back(args[i].toInt(&ok));
      ok = ok && sizes.back() > 0;
    }
    if (!ok || repeat < 1) {
      std::fprintf(stderr, "usage: window_bench [--repeat N] [SIZE_MB]...\n");
      return 2;
    }
  }
  if (sizes.empty())
    sizes = {1, 10, 50};

  std::printf("The button beside the text box alone taking the same result (%s, Russian "
              "text %s, median of %d)\n",
              qPrintable(QGuiApplication::platformName()),
              kirlat::bench::text_source(kirlat::bench::TextKind::russian).c_str(), repeat);
  std::printf("%-4s %9s %9s | %9s %9s %9s | %14s %13s | %9s %9s\n", "time", "source MB",
              "result MB", "click ms", "setPlain", "replace", "click/setPlain", "click/replace",
              "read ms", "convert");
  for (int megabytes : sizes) {
    const Row r = measure(megabytes, repeat);
    auto line = [&](const char* kind, double Timer::Ms::*field) {
      std::printf("%-4s %9d %9.1f | %9.1f %9.1f %9.1f | %14.2f %13.2f | %9.1f %9.1f\n", kind,
                  r.megabytes, r.resultMegabytes, r.click.*field, r.setPlainText.*field,
                  r.replace.*field, r.click.*field / r.setPlainText.*field,
                  r.click.*field / r.replace.*field, r.read.*field, r.convert.*field);
    };
    line("wall", &Timer::Ms::wall);
    line("CPU", &Timer::Ms::cpu);
    std::fflush(stdout);
  }
  return 0;
}

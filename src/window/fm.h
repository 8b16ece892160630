// The program's only window: a text box, the space option and the button that
// hands the text to the romanizer. It holds no conversion logic of its own.
#pragma once

#include <kirlat/kirlat_ru_to_en.h>

#include <QWidget>

#include <string>

class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace kirlat::window {

// The window `Fm`. Its controls carry the names T1, Opt1, Opt2 and Command1 as
// object names. While it exists, kirlat::Fm points at it, so that
// kirlat::ConvertText() reads its option and writes its text box; make only one.
class Fm final : public QWidget, public kirlat::Form {
  Q_OBJECT

public:
  explicit Fm(QWidget* parent = nullptr);
  ~Fm() override;

  Fm(const Fm&) = delete;
  Fm& operator=(const Fm&) = delete;

  // kirlat::Form
  bool Opt1Selected() const override;
  void SetT1Text(const std::u16string& text) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void createOpt2();
  void createOpt1();
  void createT1();
  void createCommand1();
  void setTabPositions();
  void createUndoKeys();

  // Event handlers.
  void formLoad();
  void command1Click();

  // Children of the window, which owns and deletes them.
  QRadioButton* opt2_ = nullptr;
  QRadioButton* opt1_ = nullptr;
  QPlainTextEdit* t1_ = nullptr;
  QPushButton* command1_ = nullptr;
};

}  // namespace kirlat::window

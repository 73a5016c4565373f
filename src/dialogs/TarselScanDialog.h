// The small frameless busy window shown while the lidar is being connected or while
// its zero offset is written: one line of text above a busy progress bar.
#pragma once

#include <QDialog>

class QEvent;

namespace Ui {
class TarselScanDialog;
}

class TarselScanDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TarselScanDialog(QWidget* parent = nullptr);
  ~TarselScanDialog() override;

  // A dialog of the window, closed so it starts hidden, and modal: the window makes
  // its connecting and its saving dialog this way.
  static TarselScanDialog* createHidden(QWidget* window);

  void setText(const QString& text);
  // Maximum first, then the value; (0, -1) is the busy indicator.
  void setProgress(int maximum, int value);

  QString text() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  Ui::TarselScanDialog* ui;
};

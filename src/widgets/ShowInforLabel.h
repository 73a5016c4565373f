// A speech-bubble label that fades out: the dialogs show input problems with it at
// the field concerned, and the main window uses it as a toast. The bubble measures
// and paints its text in its own font, so the text always fits the bubble.
#pragma once

#include <QLabel>

class ShowInforLabel : public QLabel {
  Q_OBJECT
  Q_PROPERTY(double opacity READ opacity WRITE setOpacity)

 public:
  explicit ShowInforLabel(QWidget* parent = nullptr);

  // The bubble waits this long after it appeared, then fades out over kFadeMs.
  static constexpr int kWaitMs = 500;
  static constexpr int kFadeMs = 1500;

  double opacity() const { return opacity_; }
  void setOpacity(double opacity);

  // Width of the bubble for a text: the text in the bubble's font plus its margins.
  int bubbleWidth(const QString& text) const;
  // Sets the text, places the bubble's top-left corner at `topLeft` in the parent's
  // coordinates (further left when it would not fit the parent's width), and
  // shows it opaque.
  void popUp(const QString& text, const QPoint& topLeft);
  // Fades the bubble from opaque to invisible over kFadeMs, then hides it.
  void startFade();

 public slots:
  // Hides the bubble and makes it opaque again for the next message.
  void setWindowVisable();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double opacity_ = 1.0;
};

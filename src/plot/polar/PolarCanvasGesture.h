#pragma once

#include <QObject>

class PolarCanvas;
class PolarView;
class QMouseEvent;
class QWidget;

// What a mouse gesture on a polar canvas has to do besides its own work: watch
// the canvas' events, begin on a press of its button with exactly its
// modifiers while switched on, follow the moves while the button is held, and
// end however the button goes up (on the canvas or elsewhere), or when the
// canvas hides, the gesture is switched off or given another button.
class PolarCanvasGesture : public QObject {
  Q_OBJECT

 public:
  PolarView* plot() const;
  PolarCanvas* canvas() const;

  void setEnabled(bool on);
  bool isEnabled() const;

  // The button and the exact modifiers that begin the gesture.
  void setMouseButton(Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  Qt::MouseButton mouseButton() const;
  Qt::KeyboardModifiers mouseModifiers() const;

 protected:
  PolarCanvasGesture(PolarCanvas* canvas, Qt::MouseButton button);

  bool eventFilter(QObject* object, QEvent* event) override;

  // The gesture is under way.
  bool isActive() const;
  // The press is the gesture's button alone, with its modifiers, while it is on.
  bool startsGesture(const QMouseEvent* event) const;
  void endGesture();

  // Every press while no gesture is under way, the second of a quick pair (a
  // double click) as well; true when it begins one.
  virtual bool press(const QMouseEvent* event) = 0;
  // A move while the gesture is under way and its button held.
  virtual void drag(const QMouseEvent* event) = 0;
  // The gesture has ended.
  virtual void gestureEnded() {}
  // Any other canvas event than a mouse button, a move or hiding; true when taken.
  virtual bool canvasEvent(QEvent* event);

  PolarCanvas* m_canvas;
  // The same canvas and its view, fixed at construction: events also come while
  // the canvas or the view is being destroyed, when neither may be called as what
  // it was.
  QWidget* m_widget;
  PolarView* m_view;

 private:
  bool m_enabled = true;
  Qt::MouseButton m_button;
  Qt::KeyboardModifiers m_modifiers = Qt::NoModifier;
  bool m_active = false;
};

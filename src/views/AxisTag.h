// A value tag beside the axis rectangle of a chart: an arrow pointing at a value of
// one axis and a boxed text at its tail.
#pragma once

#include <QBrush>
#include <QObject>
#include <QPen>
#include <QPointer>

class QCPAxis;
class QCPItemLine;
class QCPItemText;
class QCPItemTracer;

class AxisTag : public QObject {
  Q_OBJECT

 public:
  // The tag belongs to parentAxis, which is also its parent.
  explicit AxisTag(QCPAxis* parentAxis);
  ~AxisTag() override;

  void setPen(const QPen& pen);
  void setBrush(const QBrush& brush);
  void setText(const QString& text);
  // Moves the arrow to value on the axis, at the right edge of the axis rectangle.
  void updatePosition(double value);

  QCPItemTracer* anchor() const;
  QCPItemText* label() const;

 private:
  QCPAxis* m_axis;
  QPointer<QCPItemTracer> m_dummyTracer;
  QPointer<QCPItemLine> m_arrow;
  QPointer<QCPItemText> m_label;
};

/*
 * Chains three plot items by parent anchors: a hidden tracer at the right edge of the axis
 * rectangle, placed vertically in the axis's coordinates; the arrow's tip anchored to the tracer;
 * its tail offset from the tip; and the text anchored to the tail. updatePosition moves only the
 * tracer and the tip, and the tail and text follow. The destructor removes whichever items the
 * plot still holds.
 */
#include "AxisTag.h"

#include <qcustomplot.h>

AxisTag::AxisTag(QCPAxis* parentAxis) : QObject(parentAxis), m_axis(parentAxis) {
  QCustomPlot* plot = m_axis->parentPlot();

  m_dummyTracer = new QCPItemTracer(plot);
  m_dummyTracer->setVisible(false);
  m_dummyTracer->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
  m_dummyTracer->position->setTypeY(QCPItemPosition::ptPlotCoords);
  m_dummyTracer->position->setAxisRect(m_axis->axisRect());
  // No x axis: x stays a ratio of the axis rectangle, only y follows the axis.
  m_dummyTracer->position->setAxes(nullptr, m_axis);
  m_dummyTracer->position->setCoords(1, 0);

  // The arrow lies right of the anchor and points left to it, 15 pixels long.
  m_arrow = new QCPItemLine(plot);
  m_arrow->setLayer(QStringLiteral("overlay"));
  m_arrow->setClipToAxisRect(false);
  m_arrow->setHead(QCPLineEnding(QCPLineEnding::esSpikeArrow, 8, 10));
  m_arrow->end->setParentAnchor(m_dummyTracer->position);
  // Anchored to the tip, the tail's coordinates are pixel offsets: 15 pixels right, level with it.
  m_arrow->start->setParentAnchor(m_arrow->end);
  m_arrow->start->setCoords(15, 0);

  m_label = new QCPItemText(plot);
  m_label->setLayer(QStringLiteral("overlay"));
  m_label->setClipToAxisRect(false);
  m_label->setPadding(QMargins(3, 0, 3, 0));
  m_label->setBrush(QBrush(Qt::white));
  m_label->setPen(QPen(Qt::blue));
  m_label->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_label->position->setParentAnchor(m_arrow->start);
}

AxisTag::~AxisTag() {
  // QPointer reads null for an item the plot already deleted, so none is removed twice.
  if (m_dummyTracer) m_dummyTracer->parentPlot()->removeItem(m_dummyTracer);
  if (m_arrow) m_arrow->parentPlot()->removeItem(m_arrow);
  if (m_label) m_label->parentPlot()->removeItem(m_label);
}

void AxisTag::setPen(const QPen& pen) {
  m_arrow->setPen(pen);
  m_label->setPen(pen);
}

void AxisTag::setBrush(const QBrush& brush) { m_label->setBrush(brush); }

void AxisTag::setText(const QString& text) { m_label->setText(text); }

void AxisTag::updatePosition(double value) {
  m_dummyTracer->position->setCoords(1, value);
  // Shifts the tip right by the axis's pixel offset from the axis rectangle.
  m_arrow->end->setCoords(m_axis->offset(), 0);
}

QCPItemTracer* AxisTag::anchor() const { return m_dummyTracer; }

QCPItemText* AxisTag::label() const { return m_label; }

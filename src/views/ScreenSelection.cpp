/*
 * Models a rectangle as an ordered pair of corners taken from a drag's start and end points.
 * setEndPoint rebuilds the rectangle on every move. move shifts it and then sets start and end to
 * the new corners, so a following setEndPoint works from the moved rectangle. Moving keeps the
 * left and top edges at 0 or above, and the right and bottom edges at maxWidth and maxHeight or
 * below.
 */
#include "ScreenSelection.h"

#include <algorithm>

ScreenSelection::ScreenSelection(int maxWidth, int maxHeight)
    : m_topLeft(-1, -1),
      m_bottomRight(-1, -1),
      m_startPoint(-1, -1),
      m_endPoint(-1, -1),
      m_maxWidth(maxWidth),
      m_maxHeight(maxHeight) {}

void ScreenSelection::setEndPoint(const QPoint& point) {
  m_endPoint = point;
  m_topLeft = m_startPoint;
  m_bottomRight = m_endPoint;
  order(m_topLeft, m_bottomRight);
}

void ScreenSelection::clearPoints() {
  m_topLeft = m_bottomRight = m_startPoint = m_endPoint = QPoint(-1, -1);
}

void ScreenSelection::order(QPoint& first, QPoint& second) {
  const QPoint a = first;
  const QPoint b = second;
  first = QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
  second = QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y()));
}

bool ScreenSelection::contains(const QPoint& point) const {
  return m_topLeft.x() < point.x() && point.x() < m_bottomRight.x() && m_topLeft.y() < point.y() &&
         point.y() < m_bottomRight.y();
}

// For left 5, right 50 and dx -8, left stops at 0 and right stays at 50. For left 10, right 95, dx
// 10 and width 100, right stops at 100 and left stays at 10.
void ScreenSelection::move(int dx, int dy) {
  int left = m_topLeft.x() + dx;
  int right = m_bottomRight.x();
  if (left < 0) {
    left = 0;
  } else {
    right += dx;
  }
  int top = m_topLeft.y() + dy;
  int bottom = m_bottomRight.y();
  if (top < 0) {
    top = 0;
  } else {
    bottom += dy;
  }
  if (right > m_maxWidth) {
    right = m_maxWidth;
    left = m_topLeft.x();
  }
  if (bottom > m_maxHeight) {
    bottom = m_maxHeight;
    top = m_topLeft.y();
  }
  m_topLeft = QPoint(left, top);
  m_bottomRight = QPoint(right, bottom);
  m_startPoint = m_topLeft;
  m_endPoint = m_bottomRight;
}

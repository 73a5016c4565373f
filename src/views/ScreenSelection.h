// The rectangle the user drags over the frozen screen, and how it moves: a
// plain model, so the overlay's rules can be tested without a screen.
#pragma once

#include <QPoint>

class ScreenSelection {
 public:
  ScreenSelection(int maxWidth, int maxHeight);

  QPoint topLeft() const { return m_topLeft; }
  // Exclusive: the rectangle covers x from topLeft().x() to bottomRight().x() - 1.
  QPoint bottomRight() const { return m_bottomRight; }
  QPoint startPoint() const { return m_startPoint; }
  QPoint endPoint() const { return m_endPoint; }
  int maxWidth() const { return m_maxWidth; }
  int maxHeight() const { return m_maxHeight; }
  // 0 selecting, 1 moving.
  int status() const { return m_status; }

  void setStatus(int status) { m_status = status; }
  void setStartPoint(const QPoint& point) { m_startPoint = point; }
  // Also makes the rectangle the one spanned by the start and this point.
  void setEndPoint(const QPoint& point);
  // All four points back to (-1, -1); the status stays.
  void clearPoints();

  // Makes first hold the smaller x and y and second the larger ones.
  static void order(QPoint& first, QPoint& second);
  // Strictly inside: a point on the border line is outside.
  bool contains(const QPoint& point) const;
  // Moves the rectangle; an edge pushed against the desktop's border stops
  // there and the rectangle grows instead.
  void move(int dx, int dy);

 private:
  QPoint m_topLeft;
  QPoint m_bottomRight;
  QPoint m_startPoint;
  QPoint m_endPoint;
  int m_maxWidth;
  int m_maxHeight;
  int m_status = 0;
};

// A round progress gauge that doubles as a knob: the user drags the value around
// the circle, within a limit range and never by a large jump at once. Drawn as a
// donut, a pie or a thin line, with an optional text in the centre.
#pragma once

#include <QGradientStops>
#include <QPoint>
#include <QString>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;
class QPainter;

class QRoundProgressBar : public QWidget {
  Q_OBJECT

 public:
  enum GaugeStyle { GaugeDonut = 0, GaugePie = 1, GaugeLine = 2 };
  enum PatternFlag { PatternValue = 1, PatternPercent = 2, PatternMaximum = 4 };

  explicit QRoundProgressBar(QWidget* parent = nullptr);

  double getValue() const { return value; }
  double getMinimum() const { return minimum; }
  double getMaximum() const { return maximum; }
  double getLimitMinimum() const { return limitMinimum; }
  double getLimitMaximum() const { return limitMaximum; }
  double getStartAngle() const { return startAngle; }
  int getGaugeStyle() const { return gaugeStyle; }
  double getBaseLineWidth() const { return baseLineWidth; }
  double getValueLineWidth() const { return valueLineWidth; }
  QGradientStops getValueColors() const { return valueColors; }
  QString getTextPattern() const { return textPattern; }
  int getTextDecimals() const { return textDecimals; }
  int getPatternFlags() const { return patternFlags; }
  float getInnerRatio() const { return innerRatio; }

  void setStartAngle(double angle);
  void setGaugeStyle(int style);
  void setBaseLineWidth(double width);
  void setValueLineWidth(double width);
  void setValueColors(const QGradientStops& stops);
  void setTextPattern(const QString& pattern);
  void clearTextPattern();
  void setTextDecimals(int count);
  void setInnerRatio(float ratio);

  // The centre text for value v: textPattern with its placeholders filled in.
  virtual QString valueText(double v) const;

  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override;

 signals:
  void valueChanged(double value);

 public slots:
  void setRange(double min, double max);
  void setMinimum(double min);
  void setMaximum(double max);
  void setValue(double val);
  void setValue(int val);
  void setLimitMaximum(double max);
  void setLimitRange(double min, double max);

 protected:
  virtual void paintBackground(QPainter& painter, const QRectF& rect);
  virtual void paintBase(QPainter& painter, const QRectF& rect, const QRectF& innerRect);
  virtual void paintValue(QPainter& painter, const QRectF& rect, double v, double arcLength,
                          const QRectF& innerRect, double innerDiameter);
  virtual void innerCircle(const QRectF& rect, double side, QRectF& innerRect, double& innerDiameter) const;
  virtual void paintInnerBackground(QPainter& painter, const QRectF& innerRect);
  virtual void paintText(QPainter& painter, const QRectF& innerRect, double innerDiameter, double v);
  virtual void patternChanged();

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyValue(double x);
  void refreshValueBrush();
  // The part of the circle that v fills, in degrees; 0 for an empty range.
  double arcLengthFor(double v) const;

  bool dragging = false;
  QPoint dragPoint;
  double limitMinimum = 3;
  double limitMaximum = 18;
  double minimum = 0;
  double maximum = 20;
  double value = 10;
  float innerRatio = 0.75f;
  double startAngle = 90;
  int gaugeStyle = GaugeDonut;
  double baseLineWidth = 1;
  double valueLineWidth = 1;
  QGradientStops valueColors;
  bool brushDirty = false;
  QString textPattern = QStringLiteral("%p%");
  int textDecimals = 1;
  int patternFlags = PatternPercent;
};

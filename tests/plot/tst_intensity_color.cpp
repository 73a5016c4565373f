// The intensity colour map and the scaling of an intensity into it.
#include <QtTest>
#include <cmath>
#include <limits>

#include "polar/IntensityColor.h"

// Only the slots are declared here; their bodies follow.
class TestIntensityColor : public QObject {
  Q_OBJECT

 private slots:
  void colourMapBands_data();
  void colourMapBands();
  void intensityScaling_data();
  void intensityScaling();
};

void TestIntensityColor::colourMapBands_data() {
  // The scale runs in five bands of 0.2: magenta, blue, cyan, green, yellow, red. In each band a
  // single channel changes linearly, so 0.3 lies halfway from blue to cyan and green is 0.5. Below
  // 0 stays magenta, while above 1 and NaN give red.
  QTest::addColumn<float>("v");
  QTest::addColumn<float>("r");
  QTest::addColumn<float>("g");
  QTest::addColumn<float>("b");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  QTest::newRow("below 0 is magenta") << -0.5f << 1.0f << 0.0f << 1.0f;
  QTest::newRow("0 magenta") << 0.0f << 1.0f << 0.0f << 1.0f;
  QTest::newRow("0.1 magenta-blue") << 0.1f << 0.5f << 0.0f << 1.0f;
  QTest::newRow("0.2 blue") << 0.2f << 0.0f << 0.0f << 1.0f;
  QTest::newRow("0.3 blue-cyan") << 0.3f << 0.0f << 0.5f << 1.0f;
  QTest::newRow("0.4 cyan") << 0.4f << 0.0f << 1.0f << 1.0f;
  QTest::newRow("0.5 cyan-green") << 0.5f << 0.0f << 1.0f << 0.5f;
  QTest::newRow("0.6 green") << 0.6f << 0.0f << 1.0f << 0.0f;
  QTest::newRow("0.7 green-yellow") << 0.7f << 0.5f << 1.0f << 0.0f;
  QTest::newRow("0.8 yellow") << 0.8f << 1.0f << 1.0f << 0.0f;
  QTest::newRow("0.9 yellow-red") << 0.9f << 1.0f << 0.5f << 0.0f;
  QTest::newRow("1 red") << 1.0f << 1.0f << 0.0f << 0.0f;
  QTest::newRow("above 1 is red") << 1.5f << 1.0f << 0.0f << 0.0f;
  QTest::newRow("NaN is red, not garbage") << nan << 1.0f << 0.0f << 0.0f;
}

void TestIntensityColor::colourMapBands() {
  QFETCH(float, v);
  QFETCH(float, r);
  QFETCH(float, g);
  QFETCH(float, b);
  // The outputs start at -1, so a channel the function leaves unwritten fails the checks.
  float outR = -1.0f, outG = -1.0f, outB = -1.0f;
  intensityColor(v, outR, outG, outB);
  // Band edges come out of float arithmetic; a few ulps either way are fine.
  QVERIFY2(std::abs(outR - r) < 1e-5f, qPrintable(QString::number(outR)));
  QVERIFY2(std::abs(outG - g) < 1e-5f, qPrintable(QString::number(outG)));
  QVERIFY2(std::abs(outB - b) < 1e-5f, qPrintable(QString::number(outB)));
}

void TestIntensityColor::intensityScaling_data() {
  // The scaling runs backwards: the minimum gives red and the maximum magenta. 50 in 0 to 200
  // lands at 0.75 on the map, three quarters of the way through the green-to-yellow band, so red
  // is 0.75 of 255, which is 191. A NaN intensity or a minimum equal to the maximum always gives
  // red.
  QTest::addColumn<float>("intensity");
  QTest::addColumn<float>("minimum");
  QTest::addColumn<float>("maximum");
  QTest::addColumn<QColor>("colour");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const QColor red(255, 0, 0);
  const QColor magenta(255, 0, 255);
  QTest::newRow("below the minimum") << -20.0f << 0.0f << 200.0f << red;
  QTest::newRow("at the minimum") << 0.0f << 0.0f << 200.0f << red;
  QTest::newRow("midway") << 100.0f << 0.0f << 200.0f << QColor(0, 255, 127);
  QTest::newRow("a quarter") << 50.0f << 0.0f << 200.0f << QColor(191, 255, 0);
  QTest::newRow("at the maximum") << 200.0f << 0.0f << 200.0f << magenta;
  QTest::newRow("above the maximum") << 900.0f << 0.0f << 200.0f << magenta;
  QTest::newRow("NaN intensity") << nan << 0.0f << 200.0f << red;
  QTest::newRow("min equal to max, at it") << 7.0f << 7.0f << 7.0f << red;
  QTest::newRow("min equal to max, above it") << 300.0f << 7.0f << 7.0f << red;
  QTest::newRow("min equal to max, below it") << 1.0f << 7.0f << 7.0f << red;
}

void TestIntensityColor::intensityScaling() {
  QFETCH(float, intensity);
  QFETCH(float, minimum);
  QFETCH(float, maximum);
  QFETCH(QColor, colour);
  const QColor result = intensityToColor(intensity, minimum, maximum);
  QCOMPARE(result, colour);
  // Every colour produced must be fully opaque.
  QCOMPARE(result.alpha(), 255);
}

// No application object is created; the colour functions need none.
QTEST_APPLESS_MAIN(TestIntensityColor)
#include "tst_intensity_color.moc"

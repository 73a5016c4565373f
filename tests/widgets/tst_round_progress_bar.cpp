// The round knob: its setters and ranges, the centre text, the arc as it is drawn,
// and dragging with real mouse events through the window system.
#include <QSignalSpy>
#include <QWindow>
#include <QtMath>
#include <QtTest>
#include <cmath>

#include "QRoundProgressBar.h"

namespace {

// The size is square because heightForWidth(214) returns 214, and every probe below assumes this
// side.
constexpr int kSide = 214;  // the main window's knob

// A point at `radius` from the knob's centre, `clockwise` degrees from 12 o'clock.
QPoint clockPoint(double clockwise, double radius) {
  // The centre is taken inside a 1-pixel inset: 1 + 212 / 2 = 107 on both axes.
  const double c = (kSide - 2) * 0.5 + 1;
  const double a = qDegreesToRadians(clockwise);
  // Screen y grows downward, so the cosine is subtracted. Example: 90° at radius 90 gives (197,
  // 107), straight right of the centre.
  return QPoint(qRound(c + radius * std::sin(a)), qRound(c - radius * std::cos(a)));
}

// Where the pointer goes for value t on a knob with the given range and start angle.
QPoint pointForValue(const QRoundProgressBar& knob, double t) {
  const double span = knob.getMaximum() - knob.getMinimum();
  // fromStart is the value's share of a full turn, for instance 14 on 0..20 gives 252°. An empty
  // range has no share, so it falls back to a fixed 90°. The return then turns the
  // counter-clockwise start angle into a clockwise angle from 12 o'clock: a start of -90 gives 90
  // + 90 = 180, which is 6 o'clock.
  const double fromStart = span > 0 ? (t - knob.getMinimum()) / span * 360 : 90;
  // The start angle counts counter-clockwise from 3 o'clock.
  return clockPoint(90 - knob.getStartAngle() + fromStart, 90);
}

// The same colours go into every colour group, so a grab looks alike whether or not the knob is
// active. The arc tests expect Highlight (red) where the arc is filled and Base (white) where it
// is empty.
void plainPalette(QRoundProgressBar& knob) {
  QPalette pal = knob.palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Highlight, Qt::red);
    pal.setColor(group, QPalette::Base, Qt::white);
    pal.setColor(group, QPalette::Shadow, Qt::gray);
    pal.setColor(group, QPalette::AlternateBase, Qt::black);
  }
  knob.setPalette(pal);
}

// The loose thresholds accept anti-aliased or blended pixels near pure red and pure white.
bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }
bool isWhite(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }

}  // namespace

class TestRoundProgressBar : public QObject {
  Q_OBJECT

 private slots:
  // Given a parent, the knob is still a top-level window. It starts at value 10 on 0..20 with
  // limits 3..18, which is 50.0% in the centre text.
  void constructedAsAFramelessWindow() {
    QWidget parent;
    QRoundProgressBar knob(&parent);
    QVERIFY(knob.isWindow());
    // Masking with both flags checks that both are set, whatever other window flags are also
    // present.
    QCOMPARE(knob.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint),
             Qt::Dialog | Qt::FramelessWindowHint);
    QVERIFY(knob.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(knob.minimumSizeHint(), QSize(32, 32));
    QVERIFY(knob.hasHeightForWidth());
    QCOMPARE(knob.heightForWidth(214), 214);
    QCOMPARE(knob.getValue(), 10.0);
    QCOMPARE(knob.getMinimum(), 0.0);
    QCOMPARE(knob.getMaximum(), 20.0);
    QCOMPARE(knob.getLimitMinimum(), 3.0);
    QCOMPARE(knob.getLimitMaximum(), 18.0);
    QCOMPARE(knob.valueText(10), QStringLiteral("50.0%"));
  }

  void valueSetters() {
    QRoundProgressBar knob;
    QSignalSpy changed(&knob, &QRoundProgressBar::valueChanged);
    knob.setValue(10.0);  // the current value: nothing happens
    QCOMPARE(changed.count(), 0);
    knob.setValue(25.0);  // above the maximum: stores and announces the maximum
    QCOMPARE(knob.getValue(), 20.0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().first().toDouble(), 20.0);
    // The int overload clamps -4 to the minimum 0 and, since the value changed, emits once.
    knob.setValue(-4);  // the int slot, below the minimum
    QCOMPARE(knob.getValue(), 0.0);
    QCOMPARE(changed.count(), 2);
    knob.setValue(12.34);
    // The stored value keeps its full precision; text decimals affect only the displayed text.
    QCOMPARE(changed.last().first().toDouble(), 12.34);
    // Connected by its meta-object signature, as the window does.
    QVERIFY(QMetaObject::invokeMethod(&knob, "setValue", Q_ARG(double, 7.5)));
    QCOMPARE(knob.getValue(), 7.5);
  }

  // Every step here moves the value only by clamping to a new range or limit, and none of them
  // emits valueChanged. In setRange(15, 12) the value 10 is pulled up to 12. In setMaximum(11), 11
  // falls below the minimum 12, so the two are exchanged and 12 stays inside. setLimitMaximum(8)
  // then pulls 12 down to 8.
  void rangesClampSilently() {
    QRoundProgressBar knob;
    QSignalSpy changed(&knob, &QRoundProgressBar::valueChanged);
    knob.setRange(15, 12);  // exchanged
    QCOMPARE(knob.getMinimum(), 12.0);
    QCOMPARE(knob.getMaximum(), 15.0);
    QCOMPARE(knob.getValue(), 12.0);
    knob.setMaximum(11);  // below the minimum: exchanged as well
    QCOMPARE(knob.getMinimum(), 11.0);
    QCOMPARE(knob.getMaximum(), 12.0);
    QCOMPARE(knob.getValue(), 12.0);
    knob.setRange(0, 20);
    knob.setLimitRange(18, 3);
    QCOMPARE(knob.getLimitMinimum(), 3.0);
    QCOMPARE(knob.getLimitMaximum(), 18.0);
    QCOMPARE(knob.getValue(), 12.0);
    knob.setLimitMaximum(8);
    QCOMPARE(knob.getValue(), 8.0);
    QCOMPARE(changed.count(), 0);
  }

  // A network lidar spinning at 25 Hz: its knob opens up to 50 before the value
  // arrives, so the value is kept rather than cut to the serial range's 20.
  void maximumBeforeValueKeepsAFastLidar() {
    QRoundProgressBar knob;
    QSignalSpy changed(&knob, &QRoundProgressBar::valueChanged);
    knob.setMaximum(50);
    knob.setLimitMaximum(40);
    knob.setValue(25.0);
    QCOMPARE(knob.getValue(), 25.0);
    QCOMPARE(changed.last().first().toDouble(), 25.0);

    // The value is clamped against the maximum in force when setValue runs: 25 becomes 20, and
    // raising the maximum afterwards does not bring 25 back.
    QRoundProgressBar late;
    late.setValue(25.0);
    late.setMaximum(50);
    QCOMPARE(late.getValue(), 20.0);  // why the order matters
  }

  // With minimum equal to maximum, the percent shows 0.0% and setValue(9) stays at 8. Each of the
  // three gauge styles still renders a non-null grab.
  void emptyRangeIsSafe() {
    QRoundProgressBar knob;
    knob.resize(kSide, kSide);
    knob.setRange(8, 8);
    QCOMPARE(knob.getValue(), 8.0);
    QCOMPARE(knob.valueText(8), QStringLiteral("0.0%"));
    knob.setValue(9.0);
    QCOMPARE(knob.getValue(), 8.0);
    for (int style :
         {QRoundProgressBar::GaugeDonut, QRoundProgressBar::GaugePie, QRoundProgressBar::GaugeLine}) {
      knob.setGaugeStyle(style);
      QVERIFY(!knob.grab().isNull());
    }
  }

  // %p is (value − min) / (max − min) as a percent, and %v is the value with the given decimals.
  // In these rows %m shows max − min + 1: 0..20 gives 21 and 0..9 gives 10. In the last mixed row
  // 3 / 9 rounds to 33%.
  void centreText_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("percent") << "%p%" << 1 << 0.0 << 20.0 << 10.0 << "50.0%";
    QTest::newRow("percent from the minimum") << "%p%" << 1 << 5.0 << 15.0 << 10.0 << "50.0%";
    QTest::newRow("percent at the minimum") << "%p%" << 0 << 5.0 << 15.0 << 5.0 << "0%";
    QTest::newRow("percent of an empty range") << "%p%" << 1 << 8.0 << 8.0 << 8.0 << "0.0%";
    QTest::newRow("value") << "%v" << 1 << 0.0 << 20.0 << 12.34 << "12.3";
    QTest::newRow("value with unit") << "%v Hz" << 2 << 0.0 << 50.0 << 12.34 << "12.34 Hz";
    QTest::newRow("steps") << "%m" << 0 << 0.0 << 20.0 << 3.0 << "21";
    QTest::newRow("all three") << "%v/%m (%p%)" << 0 << 0.0 << 9.0 << 3.0 << "3/10 (33%)";
    QTest::newRow("no placeholder") << "knob" << 1 << 0.0 << 20.0 << 3.0 << "knob";
  }

  void centreText() {
    QFETCH(QString, pattern);
    QFETCH(int, decimals);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, value);
    QFETCH(QString, text);
    QRoundProgressBar knob;
    knob.setTextPattern(pattern);
    knob.setTextDecimals(decimals);
    // The negative count is rejected, so the decimals set just before are what the getter returns.
    knob.setTextDecimals(-1);  // ignored
    knob.setRange(min, max);
    QCOMPARE(knob.getTextDecimals(), decimals);
    QCOMPARE(knob.valueText(value), text);
  }

  void patternFlagsFollowThePattern() {
    QRoundProgressBar knob;
    QCOMPARE(knob.getPatternFlags(), int(QRoundProgressBar::PatternPercent));
    knob.setTextPattern(QStringLiteral("%v of %m"));
    QCOMPARE(knob.getPatternFlags(), QRoundProgressBar::PatternValue | QRoundProgressBar::PatternMaximum);
    knob.clearTextPattern();
    QCOMPARE(knob.getTextPattern(), QString());
    QCOMPARE(knob.getPatternFlags(), 0);
  }

  // Probes are clockwise degrees from 12 o'clock, in the middle of the ring (or
  // inside the pie, or on the line).
  void arcAsDrawn_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<double>("startAngle");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("value");
    QTest::addColumn<QList<double>>("filled");
    QTest::addColumn<QList<double>>("empty");
    const int donut = QRoundProgressBar::GaugeDonut;
    QTest::newRow("middle of 5..15 fills the right half")
        << donut << 90.0 << 5.0 << 15.0 << 10.0 << QList<double>{20, 90, 160} << QList<double>{200, 270, 340};
    QTest::newRow("a quarter of 5..15")
        << donut << 90.0 << 5.0 << 15.0 << 7.5 << QList<double>{10, 80} << QList<double>{100, 180, 270};
    QTest::newRow("minimum of 5..15 fills nothing")
        << donut << 90.0 << 5.0 << 15.0 << 5.0 << QList<double>{} << QList<double>{10, 90, 180, 270};
    QTest::newRow("maximum of 5..15 fills all")
        << donut << 90.0 << 5.0 << 15.0 << 15.0 << QList<double>{10, 90, 180, 270, 350} << QList<double>{};
    QTest::newRow("from 6 o'clock, as the window sets it")
        << donut << -90.0 << 5.0 << 15.0 << 10.0 << QList<double>{200, 270, 340}
        << QList<double>{20, 90, 160};
    QTest::newRow("empty range") << donut << 90.0 << 8.0 << 8.0 << 8.0 << QList<double>{}
                                 << QList<double>{10, 90, 180, 270};
    QTest::newRow("pie") << int(QRoundProgressBar::GaugePie) << 90.0 << 5.0 << 15.0 << 10.0
                         << QList<double>{45, 135} << QList<double>{225, 315};
    QTest::newRow("line") << int(QRoundProgressBar::GaugeLine) << 90.0 << 5.0 << 15.0 << 10.0
                          << QList<double>{45, 135} << QList<double>{225, 315};
  }

  void arcAsDrawn() {
    QFETCH(int, style);
    QFETCH(double, startAngle);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, value);
    QFETCH(QList<double>, filled);
    QFETCH(QList<double>, empty);
    QRoundProgressBar knob;
    knob.resize(kSide, kSide);
    plainPalette(knob);
    knob.clearTextPattern();
    knob.setGaugeStyle(style);
    knob.setStartAngle(startAngle);
    knob.setRange(min, max);
    knob.setValue(value);
    // Radius 93 lies inside the donut's ring and 50 inside the pie. The line style gets width 8 so
    // a probe at radius 102 falls on the drawn line.
    double radius = 93;  // the middle of the donut's ring
    if (style == QRoundProgressBar::GaugePie) radius = 50;
    if (style == QRoundProgressBar::GaugeLine) {
      knob.setBaseLineWidth(8);
      knob.setValueLineWidth(8);
      radius = 102;  // on the line, drawn 4 pixels inside the edge
    }
    // grab() paints the widget into a pixmap without showing it, so no window is needed here.
    const QImage image = knob.grab().toImage();
    for (double at : filled) {
      const QPoint p = clockPoint(at, radius);
      QVERIFY2(isRed(image.pixel(p)), qPrintable(QStringLiteral("not filled at %1°").arg(at)));
    }
    for (double at : empty) {
      const QPoint p = clockPoint(at, radius);
      QVERIFY2(isWhite(image.pixel(p)), qPrintable(QStringLiteral("filled at %1°").arg(at)));
    }
  }

  // The gradient of the window's knob is built before it paints: green at the start.
  void gradientColoursTheArc() {
    // From 6 o'clock, 19 of 0..20 fills 342° clockwise, ending near 162°. The probe at 190° is 10°
    // into the arc and should be green. The probe at 150° is 330° along and should be red.
    QRoundProgressBar knob;
    knob.resize(kSide, kSide);
    knob.clearTextPattern();
    knob.setValueColors({{0.0, Qt::green}, {0.5, Qt::yellow}, {1.0, Qt::red}});
    knob.setStartAngle(-90);
    knob.setValue(19.0);
    const QImage image = knob.grab().toImage();
    const QColor nearStart = image.pixelColor(clockPoint(190, 93));
    const QColor nearEnd = image.pixelColor(clockPoint(150, 93));
    QVERIFY2(nearStart.green() > 150 && nearStart.red() < 100, qPrintable(nearStart.name()));
    QVERIFY2(nearEnd.red() > 150 && nearEnd.green() < 100, qPrintable(nearEnd.name()));
  }

  // A move is refused when it jumps 15% of the range or more. On 0..20 that is 3, so 10→12.8
  // follows and 17→4 does not. On 5..15 it is 1.5, and on 0..50 it is 7.5. Targets outside the
  // limit range are refused as well. The emitted count equals the number of accepted moves,
  // because a press at the current value changes nothing.
  void drag_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("limitMin");
    QTest::addColumn<double>("limitMax");
    QTest::addColumn<double>("startAngle");
    QTest::addColumn<int>("button");
    QTest::addColumn<double>("start");
    QTest::addColumn<QList<double>>("moves");
    QTest::addColumn<double>("expected");
    QTest::addColumn<int>("emitted");
    const int left = Qt::LeftButton;
    QTest::newRow("small steps follow the pointer")
        << 0.0 << 20.0 << 3.0 << 18.0 << -90.0 << left << 10.0 << QList<double>{11, 12.5, 14} << 14.0 << 3;
    QTest::newRow("a jump of 15 % or more is refused")
        << 0.0 << 20.0 << 3.0 << 18.0 << -90.0 << left << 17.0 << QList<double>{4} << 17.0 << 0;
    QTest::newRow("a move just under 15 % is followed")
        << 0.0 << 20.0 << 3.0 << 18.0 << -90.0 << left << 10.0 << QList<double>{12.8} << 12.8 << 1;
    QTest::newRow("above the limit range is refused")
        << 0.0 << 20.0 << 3.0 << 18.0 << -90.0 << left << 17.0 << QList<double>{18.6} << 17.0 << 0;
    QTest::newRow("below the limit range is refused")
        << 0.0 << 20.0 << 3.0 << 18.0 << -90.0 << left << 4.0 << QList<double>{2.4} << 4.0 << 0;
    QTest::newRow("a range from 5 follows from its minimum")
        << 5.0 << 15.0 << 5.0 << 15.0 << -90.0 << left << 10.0 << QList<double>{11, 12} << 12.0 << 2;
    QTest::newRow("a range from 5 refuses a large jump")
        << 5.0 << 15.0 << 5.0 << 15.0 << -90.0 << left << 6.0 << QList<double>{13} << 6.0 << 0;
    QTest::newRow("network lidar up to its limit 40")
        << 0.0 << 50.0 << 3.0 << 40.0 << -90.0 << left << 30.0 << QList<double>{33, 36} << 36.0 << 2;
    QTest::newRow("network lidar above 40 refused")
        << 0.0 << 50.0 << 3.0 << 40.0 << -90.0 << left << 39.0 << QList<double>{41.5} << 39.0 << 0;
    QTest::newRow("an empty range never moves")
        << 8.0 << 8.0 << 3.0 << 18.0 << -90.0 << left << 8.0 << QList<double>{8, 8} << 8.0 << 0;
    QTest::newRow("a start angle past 180 still follows")
        << 0.0 << 20.0 << 3.0 << 18.0 << 300.0 << left << 4.0 << QList<double>{5, 6} << 6.0 << 2;
    QTest::newRow("a right-button drag does nothing")
        << 0.0 << 20.0 << 3.0 << 18.0 << -90.0 << int(Qt::RightButton) << 10.0 << QList<double>{11} << 10.0
        << 0;
  }

  void drag() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, limitMin);
    QFETCH(double, limitMax);
    QFETCH(double, startAngle);
    QFETCH(int, button);
    QFETCH(double, start);
    QFETCH(QList<double>, moves);
    QFETCH(double, expected);
    QFETCH(int, emitted);

    QRoundProgressBar knob;
    // A fixed size keeps the window at kSide, so clockPoint's centre of 107 matches the widget.
    knob.setFixedSize(kSide, kSide);
    knob.setRange(min, max);
    knob.setLimitRange(limitMin, limitMax);
    knob.setStartAngle(startAngle);
    knob.setValue(start);
    knob.show();
    QVERIFY(QTest::qWaitForWindowExposed(&knob));
    // Sending events to the QWindow routes them through the window system's delivery instead of
    // straight to the widget.
    QWindow* window = knob.windowHandle();
    // The spy is created after setValue(start), so only changes made by the drag are counted.
    QSignalSpy changed(&knob, &QRoundProgressBar::valueChanged);

    const auto pressed = Qt::MouseButton(button);
    QTest::mousePress(window, pressed, Qt::NoModifier, pointForValue(knob, start));
    for (double t : moves) QTest::mouseMove(window, pointForValue(knob, t));
    QTest::mouseRelease(window, pressed, Qt::NoModifier, pointForValue(knob, moves.last()));
    // Pointer positions are rounded to whole pixels. At radius 90 one pixel is about 0.64°, which
    // on 0..50 is about 0.09 of value, so the result matches only within 0.12.
    QVERIFY2(std::abs(knob.getValue() - expected) < 0.12, qPrintable(QString::number(knob.getValue())));
    QCOMPARE(changed.count(), emitted);

    // Released, the pointer no longer turns the knob.
    QTest::mouseMove(window, pointForValue(knob, knob.getValue() + 0.5));
    QCOMPARE(changed.count(), emitted);
  }
};

QTEST_MAIN(TestRoundProgressBar)
#include "tst_round_progress_bar.moc"

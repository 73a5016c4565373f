// The rate revolutions arrive at, as the tool bar shows it: steady streams at the
// frequencies lidars run at, arrivals with jitter, a change of frequency and a gap.
#include <QtTest>
#include <random>

#include "ArrivalRate.h"

class TestArrivalRate : public QObject {
  Q_OBJECT

 private slots:
  void steadyStreamWithJitter_data() {
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("jitterUs");
    QTest::newRow("20 Hz, exact") << 20.0 << 0;
    QTest::newRow("20 Hz, 3 ms jitter") << 20.0 << 3000;
    QTest::newRow("10 Hz, 5 ms jitter") << 10.0 << 5000;
    QTest::newRow("3 Hz, 10 ms jitter") << 3.0 << 10000;
    QTest::newRow("40 Hz, 1 ms jitter") << 40.0 << 1000;
  }
  void steadyStreamWithJitter() {
    QFETCH(double, hz);
    QFETCH(int, jitterUs);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitter(-jitterUs, jitterUs);
    ArrivalRate rate;
    const int64_t period = int64_t(1e9 / hz);
    QCOMPARE(rate.add(1'000'000'000), 0.0);  // one arrival has no rate yet
    double last = 0.0;
    for (int k = 1; k <= 100; ++k)
      last = rate.add(1'000'000'000 + k * period + int64_t(jitter(random)) * 1000);
    QVERIFY2(std::fabs(last - hz) / hz < 0.02, qPrintable(QString::number(last)));
  }

  void followsAChangeOfFrequencyWithinTwoSeconds() {
    ArrivalRate rate;
    int64_t t = 0;
    for (int k = 0; k < 40; ++k) rate.add(t += 100'000'000);  // 10 Hz
    QVERIFY(std::fabs(rate.rate() - 10.0) < 0.01);
    for (int k = 0; k < 30; ++k) rate.add(t += 66'666'667);  // 15 Hz for two seconds
    QVERIFY2(std::fabs(rate.rate() - 15.0) < 0.05, qPrintable(QString::number(rate.rate())));
  }

  void aGapStartsAnew() {
    ArrivalRate rate;
    int64_t t = 0;
    for (int k = 0; k < 10; ++k) rate.add(t += 50'000'000);
    rate.reset();
    QCOMPARE(rate.rate(), 0.0);
    // Five seconds of reconnection do not count as one long revolution.
    rate.add(t += 5'000'000'000);
    QCOMPARE(rate.add(t += 50'000'000), 20.0);
  }

  void aClockThatStandsStillIsNoArrival() {
    ArrivalRate rate;
    rate.add(100);
    QCOMPARE(rate.add(100), 0.0);
    QCOMPARE(rate.add(50), 0.0);
    QCOMPARE(rate.add(100'000'100), 10.0);
  }
};

QTEST_APPLESS_MAIN(TestArrivalRate)
#include "tst_arrival_rate.moc"

// The busy dialog shown while a lidar connects or its zero offset is written: its
// look, its text and busy bar, how the window makes it, and its re-translation.
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTranslator>
#include <QtTest>

#include "TarselScanDialog.h"

// Each private slot builds its own TarselScanDialog, so no state carries over from one test to the
// next.
class TestScanDialog : public QObject {
  Q_OBJECT

 private slots:
  // The dialog is frameless with no title hint, has a fixed size and a white style, and opens with
  // the connecting text.
  void constructed() {
    TarselScanDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("Connecting"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Connecting"));
    QCOMPARE(dialog.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint),
             Qt::Dialog | Qt::FramelessWindowHint);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowTitleHint));
    QCOMPARE(dialog.styleSheet(), QStringLiteral("background:white; color:rgb(0,0,0)"));
    QCOMPARE(dialog.size(), QSize(345, 76));
    QCOMPARE(dialog.text(), QStringLiteral("正在连接雷达 ......"));

    // The test walks the layout by position: cell (0, 0) of the grid holds a vertical box with the
    // label first and the bar second.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    QVERIFY(grid);
    auto* column = qobject_cast<QVBoxLayout*>(grid->itemAtPosition(0, 0)->layout());
    QVERIFY(column);
    auto* label = qobject_cast<QLabel*>(column->itemAt(0)->widget());
    auto* bar = qobject_cast<QProgressBar*>(column->itemAt(1)->widget());
    QVERIFY(label && bar);
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    // A maximum of 0 with value -1 is QProgressBar's busy indicator.
    QCOMPARE(bar->maximum(), 0);  // busy from the start
    QCOMPARE(bar->value(), -1);
  }

  void textAndProgress() {
    TarselScanDialog dialog;
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("label"));
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    // Texts come from lidar states and error reports: shown as they are.
    dialog.setText(QStringLiteral("<b>Saving zero offset(1.25°)...</b>"));
    QCOMPARE(dialog.text(), QStringLiteral("<b>Saving zero offset(1.25°)...</b>"));
    // The label's size hint is at least as wide as the whole text, so a long text is not cut.
    QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(dialog.text()));

    // setProgress takes a maximum and a value: (100, 40) gives a determinate bar, and (0, -1)
    // returns it to busy.
    dialog.setProgress(100, 40);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 40);
    dialog.setProgress(0, -1);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(bar->value(), -1);
  }

  void windowMakesItHiddenAndModal() {
    QMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Each call makes a new dialog that is a child of the window but its own top-level window,
    // modal and still hidden.
    TarselScanDialog* connecting = TarselScanDialog::createHidden(&window);
    TarselScanDialog* saving = TarselScanDialog::createHidden(&window);
    QVERIFY(connecting != saving);
    for (TarselScanDialog* dialog : {connecting, saving}) {
      QCOMPARE(dialog->parent(), &window);
      QVERIFY(dialog->isModal());
      QVERIFY(!dialog->isVisible());
      QVERIFY(dialog->isWindow());
    }
    connecting->show();
    QVERIFY(QTest::qWaitForWindowExposed(connecting));
    // Once shown, the modal dialog becomes the active modal widget.
    QCOMPARE(QApplication::activeModalWidget(), connecting);
    connecting->close();
    QVERIFY(!connecting->isVisible());
  }

  void followsTheLanguage() {
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/translations/tarsel/Tarsel_en.qm")));
    TarselScanDialog dialog;
    dialog.setText(QStringLiteral("Automatic connection succeeded"));
    // A LanguageChange is posted, and processEvents delivers it. The dialog then shows its own
    // connecting text again, replacing the text set before.
    QCoreApplication::installTranslator(&english);  // posts the language change
    QCoreApplication::processEvents();
    QCOMPARE(dialog.text(), QStringLiteral("Connecting to lidar ......"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QCoreApplication::removeTranslator(&english);
    QCoreApplication::processEvents();
    // Removing the translator brings back the untranslated connecting text.
    QCOMPARE(dialog.text(), QStringLiteral("正在连接雷达 ......"));
  }
};

QTEST_MAIN(TestScanDialog)
#include "tst_scan_dialog.moc"

// The window's measurement outputs against the simulated serial lidar and a real
// SQLite file: saving the locked tracked point into a table the user names (any name),
// nothing saved while unlocked or from a replay, the odometry switch, and the Excel
// export of the revolution on show read back by openpyxl.
#include <QAbstractButton>
#include <QFileInfo>
#include <QInputDialog>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include "ModalAnswerer.h"
#include "WindowTestSupport.h"
#include "XlsxReader.h"

using namespace window_test;

namespace {

// Upper limit, in milliseconds, for the QTRY waits on message boxes.
constexpr int WaitMs = 20000;

// Answers only input dialogs, accepting them with the given text. Any other modal widget gets
// false.
std::function<bool(QWidget*)> typeText(const QString& text) {
  return [text](QWidget* modal) {
    auto* input = qobject_cast<QInputDialog*>(modal);
    if (!input) return false;
    input->setTextValue(text);
    input->accept();
    return true;
  };
}

// Embedded double quotes are doubled and the name is wrapped in quotes, so names such as a"b or
// ones containing a semicolon stay a single identifier. A failed query returns -1, distinct from
// an empty table's 0.
int rowCount(const QString& table) {
  QSqlQuery query(QSqlDatabase::database());
  QString quoted = table;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  if (!query.exec(QStringLiteral("select count(*) from \"%1\"").arg(quoted)) || !query.next()) return -1;
  return query.value(0).toInt();
}

// The popup entry to pick is queued first, then the context menu request is emitted.
void lockTracking(TarselMainWindow& window) {
  triggerNextPopupEntry(QStringLiteral("锁住鼠标追踪"));
  emit window.customContextMenuRequested(QPoint(10, 10));
}

}  // namespace

class TestWindowMeasure : public QObject {
  Q_OBJECT

  WindowSandbox sandbox_;

 private slots:
  void initTestCase() {
    QVERIFY(sandbox_.enter());
    QVERIFY(sandbox_.openDatabase());
  }

  void lockedPointsGoIntoTheNamedTable_data() {
    QTest::addColumn<QString>("table");
    QTest::newRow("hyphen") << QStringLiteral("LD-06");
    QTest::newRow("quote") << QStringLiteral("a\"b");
    // Would end the statement if the name were pasted into SQL unquoted.
    QTest::newRow("statement") << QStringLiteral("x\"; DROP TABLE t;--");
  }
  void lockedPointsGoIntoTheNamedTable() {
    QFETCH(QString, table);
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    QVERIFY(w.connectAndWait(2));

    QAction* save = actionWithText(window, QStringLiteral("保存到数据库"));
    {
      // Scoped to the block, so it answers only the naming dialog opened by this trigger.
      ModalAnswerer answerer(typeText(table));
      save->trigger();
    }
    QVERIFY(save->isChecked());
    // 0 rather than -1: the named table exists as soon as saving is switched on.
    QCOMPARE(rowCount(table), 0);

    // Unlocked, nothing is stored.
    QVERIFY(w.connectAndWait(3));
    // Three more revolutions while unlocked still store no row.
    QCOMPARE(rowCount(table), 0);
    lockTracking(window);
    QVERIFY(w.connectAndWait(5));
    // Retried, since rows may be written a little after the revolutions are counted.
    QTRY_VERIFY(rowCount(table) >= 3);

    QSqlQuery query(QSqlDatabase::database());
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    QVERIFY(query.exec(QStringLiteral("select serialnum, lidarName, angle from \"%1\"").arg(quoted)));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("2024061500000001"));
    QCOMPARE(query.value(1).toString(), QStringLiteral("SIM-15"));
    // The stored angle is in radians, in [0, 2π).
    QVERIFY(query.value(2).toDouble() >= 0 && query.value(2).toDouble() < 2 * M_PI);

    // After the lidar stops, the redraw of its last revolution stores nothing.
    w.disconnect();
    // Once stopped, the count must stay the same over the next 600 ms.
    const int stored = rowCount(table);
    QTest::qWait(600);
    QCOMPARE(rowCount(table), stored);
    // Turns saving off again.
    save->trigger();  // unchecked
  }

  void cancelledTableNameLeavesSavingOff() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    QAction* save = actionWithText(*w.window, QStringLiteral("保存到数据库"));
    ModalAnswerer answerer([](QWidget* modal) {
      auto* input = qobject_cast<QInputDialog*>(modal);
      if (!input) return false;
      input->reject();
      return true;
    });
    save->trigger();
    QVERIFY(!save->isChecked());
  }

  void odometrySwitchesFixedSize() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    QAction* odometry = actionWithText(*w.window, QStringLiteral("激光里程计"));
    odometry->trigger();
    // Each trigger flips fixedSizeEnabled.
    QVERIFY(w.window->lidarFacade()->fixedSizeEnabled);
    odometry->trigger();
    QVERIFY(!w.window->lidarFacade()->fixedSizeEnabled);
  }

  // The intensity window opens at the window's right edge and its Close button
  // unticks the Data menu's entry.
  void intensityWindowOpensAndCloses() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    QAction* intensity = actionWithText(window, QStringLiteral("光强直方图"));
    QVERIFY(intensity);
    intensity->trigger();
    QWidget* form = nullptr;
    // Scans all top-level widgets for a visible QcustomPlotForm; if several match, the last one
    // found is used.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->inherits("QcustomPlotForm") && top->isVisible()) form = top;
    }
    QVERIFY(form);
    // The form's right edge must line up with the window's right edge.
    QCOMPARE(form->x(), window.geometry().x() + window.geometry().width() - form->width());
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
    QVERIFY(!form->isVisible());
    QVERIFY(!intensity->isChecked());
  }

  // A workbook that cannot be saved (its folder does not exist) is reported, and no
  // file appears.
  void exportThatCannotBeSaved() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    QVERIFY(w.connectAndWait(2));
    w.disconnect();
    // The folder does not exist, so the workbook cannot be written.
    const QString chosen = sandbox_.filePath(QStringLiteral("no/such/folder/revolution.xlsx"));
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(answer(chosen, QMessageBox::Yes, &boxes));
    QAction* exportAction = actionWithText(*w.window, QStringLiteral("导出到Excel"));
    exportAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), WaitMs);
    QCOMPARE(boxes.first().title, QStringLiteral("失败"));
    QCOMPARE(boxes.first().text, QStringLiteral("文件导出失败!!!"));
    QVERIFY2(boxes.first().informativeText.startsWith(chosen), qPrintable(boxes.first().informativeText));
    QVERIFY(boxes.first().plainText);
    // No file appears, the action stays unchecked, and exactly one box is shown.
    QVERIFY(!QFileInfo::exists(chosen));
    QVERIFY(!exportAction->isChecked());
    QCOMPARE(boxes.size(), 1);
  }

  void exportTheRevolutionOnShow() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    QVERIFY(w.connectAndWait(2));
    w.disconnect();
    const QString chosen = sandbox_.filePath(QStringLiteral("revolution"));
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(answer(chosen, QMessageBox::No, &boxes));
    actionWithText(*w.window, QStringLiteral("导出到Excel"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), WaitMs);
    QCOMPARE(boxes.first().text, QStringLiteral("文件已经导出，是否现在打开？"));

    // The name was chosen without an extension; the workbook is expected at that name with ".xlsx"
    // added.
    const XlsxReadBack book = XlsxReadBack::read(chosen + QStringLiteral(".xlsx"));
    QVERIFY2(book.ok, qPrintable(book.error));
    // Row 1 holds the two header cells; data starts on row 2.
    QCOMPARE(book.cell(1, 1).value.toString(), QStringLiteral("角度"));
    QCOMPARE(book.cell(1, 2).value.toString(), QStringLiteral("距离"));
    QVERIFY(book.rows > 100);
    // The workbook's angles are in degrees, in [0, 360), unlike the radians stored in the
    // database.
    const double degrees = book.cell(2, 1).value.toDouble();
    QVERIFY(degrees >= 0 && degrees < 360);
  }
};

QTEST_MAIN(TestWindowMeasure)
#include "tst_window_measure.moc"

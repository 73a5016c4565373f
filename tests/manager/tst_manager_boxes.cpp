// The manager's error box, offscreen: one box at a time, its text plain, its words in
// English with the English translation installed.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <QtTest>
#include <functional>

#include "DataManager.h"
#include "DataManagerMessageBoxes.h"

class TestManagerBoxes : public QObject {
  Q_OBJECT

  QTranslator english;

  // Runs `step` once the next modal box is up, then closes it.
  static void whenBoxOpens(const std::function<void(QMessageBox*)>& step) {
    QTimer::singleShot(0, [step] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        QTimer::singleShot(20, [step] { whenBoxOpens(step); });
        return;
      }
      step(box);
      box->accept();
    });
  }

 private slots:
  void initTestCase() {
    QVERIFY(english.load(QStringLiteral(":/translations/tarsel/Tarsel_en.qm")));
    QCoreApplication::installTranslator(&english);
  }

  void oneErrorBoxAtATime() {
    DataManager manager;
    DataManagerMessageBoxes boxes;
    manager.setPresenter(&boxes);
    int shown = 0;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    whenBoxOpens([&](QMessageBox* box) {
      ++shown;
      title = box->windowTitle();
      text = box->text();
      format = box->textFormat();
      // An error arriving while the box is open is not shown on top of it.
      manager.onError(QStringLiteral("second"));
    });
    manager.onError(QStringLiteral("Table <b>x</b> failed"));
    QCOMPARE(shown, 1);
    QCOMPARE(title, QStringLiteral("Database Error"));
    QCOMPARE(text, QStringLiteral("Table <b>x</b> failed"));
    QCOMPARE(format, Qt::PlainText);

    // Once closed, the next error gets its box.
    whenBoxOpens([&](QMessageBox* box) {
      ++shown;
      text = box->text();
    });
    manager.onError(QStringLiteral("third"));
    QCOMPARE(shown, 2);
    QCOMPARE(text, QStringLiteral("third"));
  }

  void workerTextsTranslated_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("english");
    QTest::newRow("retries")
        << "DBObject"
        << "尝试(%1)次，写入数据依然失败, 请联系管理员!!!"
        << "Tried %1 times and writing the data still fails, please contact the administrator!!!";
    QTest::newRow("open") << "DBObject"
                          << "无法创建数据库\n原因：%1"
                          << "Failed to create database.\nReason: %1";
    QTest::newRow("set aside") << "DBObject"
                               << "记录无法写入表(%1)，已搁置: %2"
                               << "A record could not be written to table (%1) and was set aside: %2";
    QTest::newRow("sync") << "DataManager"
                          << "正在同步数据(%1)到服务器, 请稍等....."
                          << "Synchronising data (%1) to the server, please wait.....";
  }

  void workerTextsTranslated() {
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, english);
    QCOMPARE(QCoreApplication::translate(qPrintable(context), source.toUtf8().constData()), english);
  }
};

QTEST_MAIN(TestManagerBoxes)
#include "tst_manager_boxes.moc"

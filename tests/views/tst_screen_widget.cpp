// The screenshot overlay on a real (virtual) X screen: a window of known colours
// is grabbed, selected with the mouse and saved, and the PNG is read back by
// Python's PIL. The selection model's rules are checked on their own.
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "ScreenSelection.h"
#include "ScreenWidget.h"
#include "ScreenWidgetTestSupport.h"

using namespace screen_test;

namespace {

// A window painted in blocks of pure colour: red left half, blue right half,
// a green square inside the red.
class ColourWindow : public QWidget {
 public:
  ColourWindow() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(0, 0, width() / 2, height(), QColor(255, 0, 0));
    p.fillRect(width() / 2, 0, width() - width() / 2, height(), QColor(0, 0, 255));
    p.fillRect(40, 40, 20, 20, QColor(0, 255, 0));
  }
};

const QRect kWindow(100, 120, 300, 200);

QStringList picturesIn(const QString& directory) {
  return QDir(directory).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

QMessageBox* openMessage(QWidget* overlay) {
  for (QMessageBox* box : overlay->findChildren<QMessageBox*>()) {
    if (box->isVisible()) {
      return box;
    }
  }
  return nullptr;
}

// Runs action while a timer answers the save dialog that it opens.
void answerSaveDialog(const std::function<void(QFileDialog*)>& answer, const std::function<void()>& action,
                      bool* answered) {
  *answered = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog && dialog->isVisible()) {
      poll.stop();
      *answered = true;
      answer(dialog);
    }
  });
  poll.start();
  action();
}

}  // namespace

class TestScreenWidget : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_home;
  ColourWindow m_window;

  // The coloured window intact on the screen: an overlay hidden a moment ago
  // may not have been painted over yet.
  void waitForColourWindow() {
    QScreen* screen = QGuiApplication::primaryScreen();
    auto pixel = [screen](const QPoint& p) {
      return screen->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    QTRY_COMPARE(pixel(kWindow.topLeft() + QPoint(10, 10)), QColor(255, 0, 0));
    QTRY_COMPARE(pixel(kWindow.topLeft() + QPoint(50, 50)), QColor(0, 255, 0));
    QTRY_COMPARE(pixel(kWindow.topLeft() + QPoint(290, 190)), QColor(0, 0, 255));
  }

  // An overlay that saves into a fresh folder, shown away from the coloured window.
  void showOverlay(ScreenWidget& overlay, const QString& directory) {
    waitForColourWindow();
    overlay.setSaveDirectory(directory);
    overlay.setGeometry(800, 600, 300, 300);
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_home.isValid());
    // The default pictures folder follows HOME; keep it inside the test's folder.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_window.setGeometry(kWindow);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    waitForColourWindow();
  }

  // The rectangle between the press and the latest point, whatever the direction
  // of the drag, and the text that reports it.
  void dragSelectsInOrder() {
    ScreenSelection selection(1280, 1024);
    QCOMPARE(selection.topLeft(), QPoint(-1, -1));
    QCOMPARE(selection.status(), 0);
    selection.setStartPoint(QPoint(300, 200));
    QCOMPARE(selection.topLeft(), QPoint(-1, -1));
    selection.setEndPoint(QPoint(100, 50));
    QCOMPARE(selection.topLeft(), QPoint(100, 50));
    QCOMPARE(selection.bottomRight(), QPoint(300, 200));
    QCOMPARE(selection.startPoint(), QPoint(300, 200));
    QCOMPARE(selection.endPoint(), QPoint(100, 50));

    ScreenWidget overlay;
    showOverlay(overlay, m_home.path());
    drag(&overlay, QPoint(300, 200), QPoint(100, 50));
    QCOMPARE(overlay.selection().topLeft(), QPoint(100, 50));
    QCOMPARE(overlay.selection().bottomRight(), QPoint(300, 200));
    QCOMPARE(overlay.selection().status(), 1);
    QCOMPARE(overlay.rangeText(),
             QString::fromUtf8("截图范围：( 100 x 50 ) - ( 300 x 200 )  图片大小：( 200 x 150 )"));
  }

  // (10, 10)-(110, 60) moved: an edge pushed past the desktop's border stops
  // there and the rectangle grows instead.
  void moveStopsAtTheEdges_data() {
    QTest::addColumn<QSize>("desktop");
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<QPoint>("topLeft");
    QTest::addColumn<QPoint>("bottomRight");
    const QSize desktop(1280, 1024);
    QTest::newRow("inside") << desktop << QPoint(5, 7) << QPoint(15, 17) << QPoint(115, 67);
    QTest::newRow("past the left edge") << desktop << QPoint(-30, 0) << QPoint(0, 10) << QPoint(110, 60);
    QTest::newRow("past the top edge") << desktop << QPoint(0, -15) << QPoint(10, 0) << QPoint(110, 60);
    QTest::newRow("past the right edge")
        << QSize(120, 100) << QPoint(20, 0) << QPoint(10, 10) << QPoint(120, 60);
    QTest::newRow("past the bottom edge")
        << QSize(120, 100) << QPoint(0, 50) << QPoint(10, 10) << QPoint(110, 100);
    QTest::newRow("past two edges") << QSize(120, 100) << QPoint(-30, 50) << QPoint(0, 10)
                                    << QPoint(110, 100);
  }

  void moveStopsAtTheEdges() {
    QFETCH(QSize, desktop);
    QFETCH(QPoint, by);
    QFETCH(QPoint, topLeft);
    QFETCH(QPoint, bottomRight);
    ScreenSelection selection(desktop.width(), desktop.height());
    selection.setStartPoint(QPoint(10, 10));
    selection.setEndPoint(QPoint(110, 60));
    selection.setStatus(1);
    selection.move(by.x(), by.y());
    QCOMPARE(selection.topLeft(), topLeft);
    QCOMPARE(selection.bottomRight(), bottomRight);
    QCOMPARE(selection.startPoint(), topLeft);
    QCOMPARE(selection.endPoint(), bottomRight);
  }

  // After a selection, a press strictly inside moves the rectangle; a press on
  // its border line or outside starts a new one.
  void pressInsideMovesPressOnBorderReselects_data() {
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("moves");
    QTest::newRow("inside") << QPoint(150, 100) << true;
    QTest::newRow("on the left border") << QPoint(100, 100) << false;
    QTest::newRow("on the bottom border") << QPoint(150, 200) << false;
    QTest::newRow("outside") << QPoint(50, 50) << false;
  }

  void pressInsideMovesPressOnBorderReselects() {
    QFETCH(QPoint, press);
    QFETCH(bool, moves);
    ScreenWidget overlay;
    showOverlay(overlay, m_home.path());
    drag(&overlay, QPoint(100, 50), QPoint(300, 200));
    QCOMPARE(overlay.selection().status(), 1);
    sendMouse(&overlay, QEvent::MouseButtonPress, press);
    QCOMPARE(overlay.selection().status(), moves ? 1 : 0);
    sendMouse(&overlay, QEvent::MouseMove, press + QPoint(20, 10));
    sendMouse(&overlay, QEvent::MouseButtonRelease, press + QPoint(20, 10));
    if (moves) {
      QCOMPARE(overlay.selection().topLeft(), QPoint(120, 60));
      QCOMPARE(overlay.selection().bottomRight(), QPoint(320, 210));
      QCOMPARE(overlay.cursor().shape(), Qt::ArrowCursor);
    } else {
      QCOMPARE(overlay.selection().topLeft(), press);
      QCOMPARE(overlay.selection().bottomRight(), press + QPoint(20, 10));
    }
    QCOMPARE(overlay.selection().status(), 1);

    // Showing again clears the rectangle; the first press then selects anew.
    overlay.hide();
    overlay.show();
    QCOMPARE(overlay.selection().topLeft(), QPoint(-1, -1));
    QCOMPARE(overlay.selection().bottomRight(), QPoint(-1, -1));
    drag(&overlay, QPoint(10, 20), QPoint(30, 40));
    QCOMPARE(overlay.selection().topLeft(), QPoint(10, 20));
    QCOMPARE(overlay.selection().bottomRight(), QPoint(30, 40));
  }

  // The selection over the coloured window is saved as a PNG of its size and
  // colours, and the full screen as a PNG of the desktop, in the pictures folder.
  void savedPicturesHoldTheScreen() {
    const QString pictures = m_home.path() + "/Pictures";
    ScreenWidget overlay;
    QCOMPARE(overlay.saveDirectory(), pictures);
    waitForColourWindow();
    overlay.setGeometry(800, 600, 300, 300);
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));
    drag(&overlay, kWindow.topLeft(), kWindow.topLeft() + QPoint(kWindow.width(), kWindow.height()));
    QTest::keyClick(&overlay, Qt::Key_Return);
    QVERIFY(!overlay.isVisible());
    const QString selected = overlay.lastSavedFile();
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(
                                    QRegularExpression::escape(pictures) +
                                    "/screen_\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\.png"))
                 .match(selected)
                 .hasMatch(),
             qPrintable(selected));
    Picture picture = readWithPil(selected, {{10, 10}, {50, 50}, {290, 190}, {149, 100}, {150, 100}});
    QCOMPARE(picture.format, QStringLiteral("PNG"));
    QCOMPARE(picture.size, kWindow.size());
    QCOMPARE(picture.pixels, (QList<QColor>{QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                                            QColor(255, 0, 0), QColor(0, 0, 255)}));

    waitForColourWindow();
    overlay.show();
    overlay.saveFullScreen();
    QVERIFY(!overlay.isVisible());
    const QString full = overlay.lastSavedFile();
    QVERIFY(QFileInfo(full).fileName().startsWith("full_"));
    const QSize desktop = QGuiApplication::primaryScreen()->virtualSize();
    picture = readWithPil(full, {kWindow.topLeft() + QPoint(10, 10), kWindow.topLeft() + QPoint(290, 190)});
    QCOMPARE(picture.size, desktop);
    QCOMPARE(picture.pixels, (QList<QColor>{QColor(255, 0, 0), QColor(0, 0, 255)}));
  }

  // Two saves within one second share a time stamp: the second gets a suffix and
  // the first stays as it was.
  void savesInOneSecondKeepEveryPicture_data() {
    QTest::addColumn<bool>("full");
    QTest::newRow("selection") << false;
    QTest::newRow("full screen") << true;
  }

  void savesInOneSecondKeepEveryPicture() {
    QFETCH(bool, full);
    QTemporaryDir folder;
    ScreenWidget overlay;
    QStringList written;
    QByteArray firstBytes;
    for (int i = 0; i < 3; ++i) {
      showOverlay(overlay, folder.path());
      drag(&overlay, kWindow.topLeft(), kWindow.topLeft() + QPoint(20 + i, 30));
      full ? overlay.saveFullScreen() : overlay.saveScreen();
      QVERIFY(!overlay.isVisible());
      written << overlay.lastSavedFile();
      if (i == 0) {
        QFile first(written[0]);
        QVERIFY(first.open(QIODevice::ReadOnly));
        firstBytes = first.readAll();
      }
    }
    QCOMPARE(picturesIn(folder.path()).size(), 3);
    QCOMPARE(QSet<QString>(written.begin(), written.end()).size(), 3);
    QFile first(written[0]);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), firstBytes);
    // Same second, same stem: the later names carry _1, _2.
    const QString stem = QFileInfo(written[0]).completeBaseName();
    if (QFileInfo(written[1]).completeBaseName().startsWith(stem)) {
      QCOMPARE(QFileInfo(written[1]).fileName(), stem + "_1.png");
    }
    for (int i = 0; i < 3; ++i) {
      const Picture picture = readWithPil(written[i], {});
      QCOMPARE(picture.format, QStringLiteral("PNG"));
      QCOMPARE(picture.size, full ? QGuiApplication::primaryScreen()->virtualSize() : QSize(20 + i, 30));
    }
  }

  // Nothing selected, or a folder that cannot be written: no file, the overlay
  // stays open, and a message says why.
  void failedSavesKeepTheOverlayOpen_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("nothing selected") << "empty";
    QTest::newRow("a click without a drag") << "click";
    QTest::newRow("folder below a regular file") << "folder";
    QTest::newRow("file size limit reached while writing") << "limit";
  }

  void failedSavesKeepTheOverlayOpen() {
    QFETCH(QString, kind);
    QTemporaryDir folder;
    QString directory = folder.path() + "/shots";
    if (kind == "folder") {
      QFile blocker(folder.path() + "/blocker");
      QVERIFY(blocker.open(QIODevice::WriteOnly));
      blocker.close();
      directory = blocker.fileName() + "/shots";
    }
    ScreenWidget overlay;
    showOverlay(overlay, directory);
    if (kind == "click") {
      sendMouse(&overlay, QEvent::MouseButtonPress, QPoint(50, 50));
      sendMouse(&overlay, QEvent::MouseButtonRelease, QPoint(50, 50));
    } else if (kind != "empty") {
      drag(&overlay, kWindow.topLeft(), kWindow.topLeft() + QPoint(200, 150));
    }

    rlimit old{};
    if (kind == "limit") {
      // Root writes through permission bits; a file size limit it cannot.
      signal(SIGXFSZ, SIG_IGN);
      QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
      rlimit tight = old;
      tight.rlim_cur = 64;
      QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    }
    QTest::keyClick(&overlay, Qt::Key_Return);
    if (kind == "limit") {
      QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
    }

    QVERIFY(overlay.isVisible());
    QMessageBox* box = openMessage(&overlay);
    QVERIFY(box);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    if (kind == "empty" || kind == "click") {
      QCOMPARE(box->text(), QString::fromUtf8("未选择截图范围，没有保存图片。"));
    } else {
      QVERIFY2(box->text().contains(QDir::toNativeSeparators(directory)), qPrintable(box->text()));
    }
    QVERIFY(overlay.lastSavedFile().isEmpty());
    // No picture and no half-written remains anywhere under the test's folder.
    QDirIterator it(folder.path(), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
    box->close();
  }

  // The two dialog saves: cancelling writes nothing and keeps the overlay; a
  // chosen name gains ".png" unless it ends in it, and gaining it never replaces
  // another file.
  void dialogSaves_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("typed");     // empty: cancel
    QTest::addColumn<QString>("expected");  // the file written
    QTest::newRow("selection, cancelled") << false << QString() << QString();
    QTest::newRow("full screen, cancelled") << true << QString() << QString();
    QTest::newRow("name without extension") << false << "shot"
                                            << "shot.png";
    QTest::newRow("name with the extension") << true << "shot.png"
                                             << "shot.png";
    QTest::newRow("extension in capitals") << false << "shot.PNG"
                                           << "shot.PNG.png";
    QTest::newRow("the name with .png is taken") << false << "taken"
                                                 << "taken_1.png";
  }

  void dialogSaves() {
    QFETCH(bool, full);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    QFile taken(folder.path() + "/taken.png");
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("earlier picture");
    taken.close();

    ScreenWidget overlay;
    showOverlay(overlay, folder.path());
    drag(&overlay, kWindow.topLeft(), kWindow.topLeft() + QPoint(60, 40));
    QString proposed;
    QString title;
    bool answered = false;
    answerSaveDialog(
        [&](QFileDialog* dialog) {
          proposed = dialog->selectedFiles().value(0);
          title = dialog->windowTitle();
          if (typed.isEmpty()) {
            dialog->reject();
          } else {
            // Typed into the name field, as a user does (selectFile leaves a
            // focused field alone).
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(folder.path() + "/" + typed);
            QMetaObject::invokeMethod(dialog, "accept");
          }
        },
        [&] { full ? overlay.saveFullOther() : overlay.saveScreenOther(); }, &answered);
    QVERIFY(answered);
    QCOMPARE(title, QString::fromUtf8("保存图片"));
    QVERIFY2(QRegularExpression(
                 QRegularExpression::anchoredPattern(QRegularExpression::escape(folder.path()) +
                                                     "/\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.png"))
                 .match(proposed)
                 .hasMatch(),
             qPrintable(proposed));

    QStringList files = picturesIn(folder.path());
    files.removeOne("taken.png");
    if (expected.isEmpty()) {
      QVERIFY(overlay.isVisible());
      QVERIFY(files.isEmpty());
      return;
    }
    QVERIFY(!overlay.isVisible());
    QCOMPARE(files, QStringList{expected});
    QCOMPARE(overlay.lastSavedFile(), folder.path() + "/" + expected);
    const Picture picture = readWithPil(folder.path() + "/" + expected, {{5, 5}});
    QCOMPARE(picture.size, full ? QGuiApplication::primaryScreen()->virtualSize() : QSize(60, 40));
    QCOMPARE(picture.pixels.value(0), full ? QColor(0, 0, 0) : QColor(255, 0, 0));
    QVERIFY(taken.open(QIODevice::ReadOnly));
    QCOMPARE(taken.readAll(), QByteArray("earlier picture"));
  }

  // The context menu's entries in order, the last one hiding the overlay; Esc
  // hides it as well.
  void menuAndKeys() {
    ScreenWidget overlay;
    showOverlay(overlay, m_home.path());
    QMenu* menu = overlay.findChild<QMenu*>();
    QVERIFY(menu);
    QStringList texts;
    for (QAction* action : menu->actions()) {
      texts << action->text();
    }
    QCOMPARE(texts, (QStringList{QString::fromUtf8("保存当前截图"), QString::fromUtf8("保存全屏截图"),
                                 QString::fromUtf8("截图另存为"), QString::fromUtf8("全屏另存为"),
                                 QString::fromUtf8("退出截图")}));
    menu->actions().last()->trigger();
    QVERIFY(!overlay.isVisible());
    overlay.show();
    QTest::keyClick(&overlay, Qt::Key_Escape);
    QVERIFY(!overlay.isVisible());
    QVERIFY(overlay.windowFlags() & Qt::FramelessWindowHint);
  }

  void oneInstanceForTheProcess() {
    ScreenWidget* first = ScreenWidget::instance();
    QVERIFY(first);
    QCOMPARE(ScreenWidget::instance(), first);
    QCOMPARE(first->parentWidget(), nullptr);
  }
};

QTEST_MAIN(TestScreenWidget)
#include "tst_screen_widget.moc"

// Pop-up notifications as real windows on the offscreen screen: the duplicate rule,
// the stack's places, the queue behind a full screen, the life cycle, clicks and
// the plain-text display of what a lidar or a file sends.
#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "Notify.h"
#include "NotifyManager.h"

namespace {

// One posted message: an identity, where -1 means none, and a body. The duplicate rows are written
// with it.
struct Msg {
  int id;
  QString body;
};

// The body follows the identity, so withId(7) is {7, "m7"} and equal identities also have equal
// bodies.
Msg withId(int id) { return {id, QStringLiteral("m%1").arg(id)}; }

// The offscreen platform says for every fade step that it cannot set a window's
// opacity (the widget keeps the value all the same): only that line is dropped.
QtMessageHandler previousHandler = nullptr;
// Only the two offscreen-platform warnings are swallowed, and every other message goes on to the
// handler replaced in initTestCase. previousHandler has to be set before any message arrives.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("does not support setting window opacity")) ||
      message.contains(QLatin1String("does not support raise()")))
    return;
  previousHandler(type, context, message);
}

// Every expected pop-up position is computed from the primary screen's free area.
QRect availableArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The lookup is by object name and gives null if no such child exists.
QPushButton* closeButtonOf(Notify* notify) {
  return notify->findChild<QPushButton*>(QStringLiteral("notify-close-btn"));
}

QLabel* labelOf(Notify* notify, const char* name) { return notify->findChild<QLabel*>(QLatin1String(name)); }

// Posts messages with distinct bodies and no identity.
void postDistinct(NotifyManager& manager, int count, const QString& prefix = QStringLiteral("m")) {
  // The bodies are prefix plus 0, 1, 2 and so on, with identity -1. Without an identity messages
  // compare by body, so none of these counts as a duplicate of another.
  for (int i = 0; i < count; ++i)
    manager.notify(QStringLiteral("New Message"), prefix + QString::number(i), QString(), QString(), -1);
}

}  // namespace

Q_DECLARE_METATYPE(Msg)
Q_DECLARE_METATYPE(QVector<Msg>)

// Receives what QDesktopServices would hand to the system browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // The URLs in the order they reached the handler. cleanup empties the list after each test.
  QList<QUrl> opened;
 public slots:
  // setUrlHandler calls this slot by the name "open", so renaming it breaks every click test.
  void open(const QUrl& url) { opened.append(url); }
};

class TestNotify : public QObject {
  Q_OBJECT

  UrlCatcher catcher;

 private slots:
  // The handler is installed first, so the warnings from the very first fade are already dropped.
  // Every scheme the click rows use is routed to the catcher. A URL a pop-up passes on is recorded
  // there instead of being opened, and an empty list means nothing was passed on.
  void initTestCase() {
    previousHandler = qInstallMessageHandler(quietHandler);
    // The offscreen platform's one screen is 800 x 600 with nothing reserved.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
      QCOMPARE(availableArea(), QRect(0, 0, 800, 600));
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript", "mailto", "smb"})
      QDesktopServices::setUrlHandler(QLatin1String(scheme), &catcher, "open");
  }

  // The handlers are removed before the catcher, a member of this object, is destroyed.
  void cleanupTestCase() {
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript", "mailto", "smb"})
      QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
  }

  // Whatever a test leaves on screen goes before the next one starts.
  void cleanup() {
    // Any pop-up still on screen is deleted here, so the next test's stack starts empty. Pop-ups
    // already scheduled with deleteLater are then flushed by the posted DeferredDelete events.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<Notify*>(widget)) delete widget;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    catcher.opened.clear();
  }

  void duplicateRule_data() {
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<int>("maxSameCount");
    QTest::addColumn<QVector<Msg>>("posted");
    QTest::addColumn<int>("shownBefore");
    QTest::addColumn<int>("waitingBefore");
    QTest::addColumn<Msg>("candidate");
    QTest::addColumn<bool>("accepted");

    // Each candidate follows the posted messages. Equality compares identities when both messages
    // carry one, and otherwise compares bodies with case counted.
    const Msg m7 = withId(7), m8 = withId(8);
    // With maxCount 3 all three 7s are on screen and nothing waits, so the fourth 7 may queue.
    QTest::newRow("empty queue: accepted however many equal on screen")
        << 3 << 2 << QVector<Msg>{m7, m7, m7} << 3 << 0 << m7 << true;
    // With maxCount 2, two 7s show and one waits. The candidate meets a waiting equal with two
    // equal on screen and is refused.
    QTest::newRow("id 7 waits and two on screen: refused")
        << 2 << 2 << QVector<Msg>{m7, m7, m7} << 2 << 1 << m7 << false;
    QTest::newRow("no id 7 waits: accepted whatever is on screen")
        << 2 << 2 << QVector<Msg>{m7, m7, m8} << 2 << 1 << m7 << true;
    // Here 7 and 8 show, and the third and fourth 7 both wait. The candidate still joins because
    // only one equal is on screen.
    QTest::newRow("one equal on screen: a third may wait")
        << 2 << 2 << QVector<Msg>{m7, m8, m7, m7} << 2 << 2 << m7 << true;
    QTest::newRow("one equal on screen: a fourth may not")
        << 2 << 2 << QVector<Msg>{m7, m8, m7, m7, m7} << 2 << 3 << m7 << false;
    // The fourth posted 7 is itself refused, so only one waits.
    QTest::newRow("two equal on screen: only one may wait")
        << 2 << 2 << QVector<Msg>{m7, m7, m7, m7} << 2 << 1 << m7 << false;
    // The identities 3, 4 and 5 differ, but the candidate has none, so it is compared by body and
    // matches every one of them.
    QTest::newRow("no identity compares by body with messages that carry one")
        << 2 << 2 << QVector<Msg>{{3, "lost"}, {4, "lost"}, {5, "lost"}} << 2 << 1 << Msg{-1, "lost"}
        << false;
    QTest::newRow("no identity and another body")
        << 2 << 2 << QVector<Msg>{{3, "lost"}, {4, "lost"}, {5, "lost"}} << 2 << 1 << Msg{-1, "found"}
        << true;
    QTest::newRow("equal bodies with different identities differ")
        << 2 << 2 << QVector<Msg>{{3, "x"}, {3, "x"}, {3, "x"}} << 2 << 1 << Msg{4, "x"} << true;
    QTest::newRow("bodies compare case-sensitively")
        << 2 << 2 << QVector<Msg>{{-1, "Lost"}, {-1, "Lost"}, {-1, "Lost"}} << 2 << 1 << Msg{-1, "lost"}
        << true;
    // With maxCount 1, 8 shows and 7 waits. Even with no equal on screen, a limit of 0 refuses the
    // candidate.
    QTest::newRow("same-count limit 0: none equal may join the wait")
        << 1 << 0 << QVector<Msg>{m8, m7} << 1 << 1 << m7 << false;
  }

  void duplicateRule() {
    QFETCH(int, maxCount);
    QFETCH(int, maxSameCount);
    QFETCH(QVector<Msg>, posted);
    QFETCH(int, shownBefore);
    QFETCH(int, waitingBefore);
    QFETCH(Msg, candidate);
    QFETCH(bool, accepted);

    NotifyManager manager;
    // A 60-second display keeps every pop-up on screen for the whole test, so none leaves between
    // the posts and the counts.
    manager.setDisplayTime(60000);
    manager.setMaxCount(maxCount);
    manager.setMaxSameCount(maxSameCount);
    for (const Msg& m : posted)
      manager.notify(QStringLiteral("New Message"), m.body, QString(), QString(), m.id);
    QCOMPARE(manager.shownNotifies().size(), shownBefore);
    QCOMPARE(manager.waitingCount(), waitingBefore);

    manager.notify(QStringLiteral("New Message"), candidate.body, QString(), QString(), candidate.id);
    // Growth in shown plus waiting counts both ways of being accepted, shown at once or queued, as
    // one.
    const int added = manager.shownNotifies().size() + manager.waitingCount() - shownBefore - waitingBefore;
    QCOMPARE(added, accepted ? 1 : 0);
  }

  void stackFromBottomRight() {
    NotifyManager manager;
    manager.setDisplayTime(60000);
    // Six pop-ups fit on screen, so with distinct bodies all six show and none wait.
    postDistinct(manager, 6);
    const QRect area = availableArea();
    const QList<Notify*>& shown = manager.shownNotifies();
    QCOMPARE(shown.size(), 6);
    for (int i = 0; i < shown.size(); ++i) {
      Notify* notify = shown.at(i);
      QVERIFY(notify->isVisible());
      QCOMPARE(notify->size(), QSize(300, 60));
      QCOMPARE(notify->minimumSize(), notify->maximumSize());
      // right() and bottom() are the last pixel column and row.
      QCOMPARE(notify->pos(), QPoint(area.right() - 310, area.bottom() - 80 * i - 70));
      QCOMPARE(notify->body(), QStringLiteral("m%1").arg(i));
      QVERIFY(notify->windowFlags() & Qt::WindowStaysOnTopHint);
      QVERIFY((notify->windowFlags() & Qt::Tool) == Qt::Tool);
      QVERIFY(notify->testAttribute(Qt::WA_TranslucentBackground));
      QVERIFY(notify->testAttribute(Qt::WA_ShowWithoutActivating));
    }
    if (area == QRect(0, 0, 800, 600)) {
      QCOMPARE(shown.at(0)->pos(), QPoint(489, 529));
      QCOMPARE(shown.at(1)->pos(), QPoint(489, 449));
    }
    // The close button sits in the top right corner, over the background.
    QPushButton* close = closeButtonOf(shown.at(0));
    QCOMPARE(close->text(), QStringLiteral("×"));
    // The button's left edge is x 276 and it is 24 wide, so it ends at 300, flush with the
    // pop-up's right edge.
    QCOMPARE(close->geometry(), QRect(276, 0, 24, 24));
  }

  void seventhWaitsForTheSlide() {
    NotifyManager manager;
    manager.setDisplayTime(60000);
    // Seven distinct posts fill the six places and leave one waiting.
    postDistinct(manager, 7);
    QCOMPARE(manager.shownNotifies().size(), 6);
    QCOMPARE(manager.waitingCount(), 1);

    // The close button removes the lowest at once, without a fade.
    QPointer<Notify> lowest = manager.shownNotifies().first();
    // Waiting for full opacity first means an unchanged 1.0 after the click proves no fade-out
    // ran.
    QTRY_COMPARE(lowest->windowOpacity(), 1.0);
    QTest::mouseClick(closeButtonOf(lowest), Qt::LeftButton);
    QCOMPARE(manager.shownNotifies().size(), 5);
    QVERIFY(!manager.shownNotifies().contains(lowest.data()));
    QCOMPARE(lowest->windowOpacity(), 1.0);
    QCOMPARE(manager.waitingCount(), 1);  // not before the others slid down
    // The closed pop-up is freed through deleteLater, so the QPointer turns null only once the
    // deferred deletes are flushed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(lowest.isNull());

    // The waiting pop-up appears only after the others' slide down ends, hence the retrying
    // compare.
    QTRY_COMPARE(manager.waitingCount(), 0);
    const QList<Notify*>& shown = manager.shownNotifies();
    QCOMPARE(shown.size(), 6);
    QCOMPARE(shown.last()->body(), QStringLiteral("m6"));
    const QRect area = availableArea();
    for (int i = 0; i < shown.size(); ++i)
      QTRY_COMPARE(shown.at(i)->pos(), QPoint(area.right() - 310, area.bottom() - 80 * i - 70));
  }

  void fewerThanFiveLeftShowsTheNextAtOnce() {
    NotifyManager manager;
    manager.setDisplayTime(60000);
    // Eight posts give six on screen and two waiting.
    postDistinct(manager, 8);
    QCOMPARE(manager.waitingCount(), 2);
    // After one close five remain, and the next waiting pop-up is held back for the slide.
    QTest::mouseClick(closeButtonOf(manager.shownNotifies().at(2)), Qt::LeftButton);
    QCOMPARE(manager.shownNotifies().size(), 5);
    QCOMPARE(manager.waitingCount(), 2);
    // While the delayed one is pending, a second close leaves four: the next comes now.
    QTest::mouseClick(closeButtonOf(manager.shownNotifies().at(0)), Qt::LeftButton);
    // After the second close four remain, so m6 is shown at once and the count is back to five. m7
    // follows when the slide ends.
    QCOMPARE(manager.shownNotifies().size(), 5);
    QCOMPARE(manager.waitingCount(), 1);
    QCOMPARE(manager.shownNotifies().last()->body(), QStringLiteral("m6"));
    QTRY_COMPARE(manager.waitingCount(), 0);
    QCOMPARE(manager.shownNotifies().size(), 6);
    QCOMPARE(manager.shownNotifies().last()->body(), QStringLiteral("m7"));
  }

  void fadesInStaysFadesOut() {
    NotifyManager manager;
    // The 400 ms display time keeps the whole life cycle short enough for the default QTRY
    // timeout.
    manager.setDisplayTime(400);
    manager.notify(QStringLiteral("New Message"), QStringLiteral("one"), QString(), QString(), -1);
    QPointer<Notify> notify = manager.shownNotifies().first();
    QVERIFY(notify->windowOpacity() < 1.0);  // the fade-in starts from transparent
    QTRY_COMPARE(notify->windowOpacity(), 1.0);
    QCOMPARE(manager.shownNotifies().size(), 1);
    // After the display time the pop-up fades out, deletes itself and leaves the manager's list.
    QTRY_VERIFY(notify.isNull());
    QVERIFY(manager.shownNotifies().isEmpty());
  }

  void leftPressOpensOnlyWebLinks_data() {
    // Only the two http rows with a host expect a URL to be passed on. The scheme matches without
    // regard to case, and every other scheme, an empty string, a bare path and an http URL with no
    // host are not passed on.
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://example.org/release" << true;
    QTest::newRow("http in capitals") << "HTTP://example.org/a?b=c" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("local file") << "file:///usr/bin/xterm" << false;
    QTest::newRow("plain path") << "/usr/bin/xterm" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("mail") << "mailto:someone@example.org" << false;
    QTest::newRow("network share") << "smb://host/share" << false;
    QTest::newRow("ftp") << "ftp://example.org/file" << false;
    QTest::newRow("http without a host") << "http:///etc/passwd" << false;
  }

  void leftPressOpensOnlyWebLinks() {
    QFETCH(QString, url);
    QFETCH(bool, opened);
    NotifyManager manager;
    manager.setDisplayTime(60000);
    manager.notify(QStringLiteral("New Message"), QStringLiteral("click"), QString(), url, -1);
    QPointer<Notify> notify = manager.shownNotifies().first();

    // Other buttons do nothing.
    QTest::mousePress(labelOf(notify, "notify-body"), Qt::RightButton);
    // The 300 ms wait gives a right press time to start a fade, if it were going to.
    QTest::qWait(300);
    QVERIFY(notify->isVisible());
    QCOMPARE(manager.shownNotifies().size(), 1);

    // A left press on the body reaches the pop-up, opens a web link and fades it out.
    QTest::mousePress(labelOf(notify, "notify-body"), Qt::LeftButton);
    QCOMPARE(catcher.opened.size(), opened ? 1 : 0);
    if (opened) QCOMPARE(catcher.opened.first(), QUrl(url));
    QTRY_VERIFY(notify.isNull());
    QVERIFY(manager.shownNotifies().isEmpty());
  }

  // The title and body hold markup and a link, which must come out as literal characters.
  void markupShownAsText() {
    NotifyManager manager;
    manager.setDisplayTime(60000);
    const QString title = QStringLiteral("<b>Alarm</b>");
    const QString body = QStringLiteral("<a href=\"file:///etc\">x</a>");
    manager.notify(title, body, QString(), QString(), -1);
    Notify* notify = manager.shownNotifies().first();
    QLabel* titleLabel = labelOf(notify, "notify-title");
    QLabel* bodyLabel = labelOf(notify, "notify-body");
    QCOMPARE(titleLabel->text(), title);
    QCOMPARE(bodyLabel->text(), body);
    // Drawn as the characters themselves, tags included.
    QVERIFY(titleLabel->sizeHint().width() >= titleLabel->fontMetrics().horizontalAdvance(title));
    QVERIFY(bodyLabel->sizeHint().width() >= bodyLabel->fontMetrics().horizontalAdvance(body));
    QCOMPARE(bodyLabel->font().pixelSize(), 12);
  }

  void bodyOnOneLine_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("elided");
    // A short body loses only its line break, while bodies too wide for one line end in an
    // ellipsis, U+2026.
    QTest::newRow("short with a trailing line break") << "Failed to open serial port ! ! !\n" << false;
    QTest::newRow("long") << QString(200, QLatin1Char('w')) << true;
    QTest::newRow("long over lines") << QStringLiteral("first line\nsecond line\n").repeated(10) << true;
  }

  void bodyOnOneLine() {
    QFETCH(QString, body);
    QFETCH(bool, elided);
    NotifyManager manager;
    manager.setDisplayTime(60000);
    manager.notify(QStringLiteral("New Message"), body, QString(), QString(), -1);
    Notify* notify = manager.shownNotifies().first();
    QLabel* label = labelOf(notify, "notify-body");
    const QString shown = label->text();
    QVERIFY(!shown.contains(QLatin1Char('\n')));
    QCOMPARE(shown.endsWith(QChar(0x2026)), elided);
    // The shown text must fit within the label's width minus 5 pixels.
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->width() - 5);
    QVERIFY(label->width() > 150);   // the laid-out width, not a default one
    QCOMPARE(notify->body(), body);  // the duplicate rule sees the message as posted
  }

  void iconScaledOrEmpty_data() {
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QSize>("size");
    // Both resource images come out 30 by 30. A 90 by 30 file keeps its aspect ratio and becomes
    // 30 by 10, and a missing file gives no pixmap.
    QTest::newRow("message") << ":/resources/images/message.png" << QSize(30, 30);
    QTest::newRow("message_info") << ":/resources/images/message_info.png" << QSize(30, 30);
    QTest::newRow("wide") << "wide" << QSize(30, 10);
    QTest::newRow("missing") << "/nonexistent/icon.png" << QSize();
  }

  void iconScaledOrEmpty() {
    QFETCH(QString, icon);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    if (icon == QLatin1String("wide")) {
      QImage image(90, 30, QImage::Format_ARGB32);
      image.fill(Qt::red);
      // The image is written inside this function's temporary directory, which lives until after
      // the pop-up has loaded it.
      icon = dir.filePath(QStringLiteral("wide.png"));
      QVERIFY(image.save(icon));
    }
    NotifyManager manager;
    manager.setDisplayTime(60000);
    manager.notify(QStringLiteral("New Message"), QStringLiteral("body"), icon, QString(), -1);
    Notify* notify = manager.shownNotifies().first();
    QVERIFY(notify->isVisible());
    const QLabel* iconLabel = nullptr;
    // The icon label is found as the one child label without an object name. If several had none,
    // the last one would be taken.
    for (const QLabel* label : notify->findChildren<QLabel*>()) {
      if (label->objectName().isEmpty()) iconLabel = label;
    }
    QVERIFY(iconLabel);
    QCOMPARE(iconLabel->width(), 40);
    const QPixmap pixmap = iconLabel->pixmap(Qt::ReturnByValue);
    // A null pixmap is mapped to an empty QSize so it can match the missing-file row.
    QCOMPARE(pixmap.isNull() ? QSize() : pixmap.size(), size);
  }

  // A pop-up deleted by someone else (all windows torn down) is forgotten at once.
  void deletedPopupLeavesNoStaleEntry() {
    auto manager = std::make_unique<NotifyManager>();
    manager->setDisplayTime(60000);
    postDistinct(*manager, 3);
    // Deleting a shown pop-up directly must drop it from the manager's list at once.
    delete manager->shownNotifies().at(1);
    QCOMPARE(manager->shownNotifies().size(), 2);
    // The deleted pop-up's body was m1. Posting m1 again is accepted and shown, so no stale entry
    // takes part in the duplicate check.
    manager->notify(QStringLiteral("New Message"), QStringLiteral("m1"), QString(), QString(), -1);
    QCOMPARE(manager->shownNotifies().size(), 3);
    manager.reset();  // walks what is left on screen
  }

  void managerGoneLeavesPopupsToFinish() {
    auto manager = std::make_unique<NotifyManager>();
    manager->setDisplayTime(300);
    postDistinct(*manager, 2);
    QPointer<Notify> first = manager->shownNotifies().at(0);
    QPointer<Notify> second = manager->shownNotifies().at(1);
    // Once the manager is destroyed and deferred deletes are flushed, its pop-ups must stay on
    // screen.
    manager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first && first->isVisible());
    QVERIFY(second && second->isVisible());
    // They run their life to the end and free themselves.
    QTRY_VERIFY(first.isNull() && second.isNull());
  }
};

// QTEST_MAIN builds a QApplication, which the pop-up widgets need.
QTEST_MAIN(TestNotify)
#include "tst_notify.moc"

// What the screenshot overlay's tests share: the mouse as a user drags a selection,
// and saved pictures read back by Python's PIL.
#pragma once

#include <QApplication>
#include <QColor>
#include <QList>
#include <QMouseEvent>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace screen_test {

inline void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& pos) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

inline void drag(QWidget* widget, const QPoint& from, const QPoint& to) {
  sendMouse(widget, QEvent::MouseButtonPress, from);
  sendMouse(widget, QEvent::MouseMove, (from + to) / 2);
  sendMouse(widget, QEvent::MouseMove, to);
  sendMouse(widget, QEvent::MouseButtonRelease, to);
}

struct Picture {
  QString format;
  QSize size;
  QList<QColor> pixels;
};

// Reads a picture with PIL, independently of Qt's image code: its format, its size
// and the colours at the given pixels. Empty when PIL cannot read it.
inline Picture readWithPil(const QString& path, const QList<QPoint>& at) {
  const QString script = QStringLiteral(
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]); im.load()\n"
      "print(im.format, im.size[0], im.size[1])\n"
      "rgb = im.convert('RGB')\n"
      "for a in sys.argv[2:]:\n"
      "    x, y = map(int, a.split(','))\n"
      "    print(*rgb.getpixel((x, y)))\n");
  QStringList args{QStringLiteral("-c"), script, path};
  for (const QPoint& p : at) {
    args << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
  }
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"), args);
  Picture picture;
  if (!python.waitForFinished(60000) || python.exitCode() != 0) {
    qWarning("PIL failed: %s", python.readAllStandardError().constData());
    return picture;
  }
  const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  const QStringList head = lines.value(0).split(' ');
  picture.format = head.value(0);
  picture.size = QSize(head.value(1).toInt(), head.value(2).toInt());
  for (int i = 1; i < lines.size(); ++i) {
    const QStringList c = lines[i].split(' ');
    picture.pixels << QColor(c.value(0).toInt(), c.value(1).toInt(), c.value(2).toInt());
  }
  return picture;
}

}  // namespace screen_test

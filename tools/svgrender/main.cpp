// Renders the program's SVG icon sources to the PNG files its resources name:
// <name>.png for the normal state and <name>_off.png, greyed, for the disabled one.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {
QImage render(const QString& svg, int size) {
  QSvgRenderer renderer(svg);
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (!renderer.isValid()) return QImage();
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

QImage greyed(const QImage& source) {
  QImage out = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const int grey = qGray(line[x]);
      line[x] = qRgba(grey / 2 + 60, grey / 2 + 60, grey / 2 + 60, qAlpha(line[x]) / 2);
    }
  }
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: svgrender <out-dir> <icon.svg>...\n");
    return 2;
  }
  QDir out(args[1]);
  out.mkpath(QStringLiteral("."));
  for (int i = 2; i < args.size(); ++i) {
    const QString name = QFileInfo(args[i]).completeBaseName();
    const QImage image = render(args[i], 64);
    if (image.isNull()) {
      std::fprintf(stderr, "svgrender: cannot read %s\n", qPrintable(args[i]));
      return 1;
    }
    if (!image.save(out.filePath(name + ".png")) || !greyed(image).save(out.filePath(name + "_off.png"))) {
      std::fprintf(stderr, "svgrender: cannot write %s\n", qPrintable(name));
      return 1;
    }
  }
  return 0;
}

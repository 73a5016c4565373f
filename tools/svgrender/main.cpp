// Renders the program's SVG sources to the PNG files its resources name:
// <name>.png for the normal state and <name>_off.png, greyed, for the disabled one.
//
// The icons are drawn light, for the dark tool bar. With --rim every stroke gets a
// dark rim in the tool bar's own colour, which disappears there and keeps the same
// icon readable on the light menus of the default style.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int IconSize = 64;
constexpr int WideHeight = 128;  // pictures that are not square (the logo) keep their shape
constexpr int RimRadius = 4;     // pixels at IconSize: about one pixel in a 16-pixel menu icon
const QColor RimColour(0x0d, 0x22, 0x61);

QImage render(const QString& svg) {
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return QImage();
  const QSize natural = renderer.defaultSize();
  QSize size(IconSize, IconSize);
  if (natural.height() > 0 && natural.width() != natural.height()) {
    size = QSize(qRound(double(WideHeight) * natural.width() / natural.height()), WideHeight);
  }
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

// The glyph over a rim: the glyph's coverage widened by RimRadius, in RimColour.
QImage withRim(const QImage& glyph) {
  const QImage source = glyph.convertToFormat(QImage::Format_ARGB32);
  const int w = source.width();
  const int h = source.height();
  QImage rim(source.size(), QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<QRgb*>(rim.scanLine(y));
    for (int x = 0; x < w; ++x) {
      int alpha = 0;
      for (int dy = -RimRadius; dy <= RimRadius && alpha < 255; ++dy) {
        const int sy = y + dy;
        if (sy < 0 || sy >= h) continue;
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(sy));
        for (int dx = -RimRadius; dx <= RimRadius; ++dx) {
          const int sx = x + dx;
          if (sx < 0 || sx >= w || dx * dx + dy * dy > RimRadius * RimRadius) continue;
          alpha = std::max(alpha, qAlpha(line[sx]));
        }
      }
      out[x] = qRgba(RimColour.red(), RimColour.green(), RimColour.blue(), alpha);
    }
  }
  QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  QPainter painter(&result);
  painter.drawImage(0, 0, rim);
  painter.drawImage(0, 0, source);
  return result;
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
  QStringList args = app.arguments();
  const bool rim = args.size() > 1 && args[1] == QLatin1String("--rim");
  if (rim) args.removeAt(1);
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: svgrender [--rim] <out-dir> <icon.svg>...\n");
    return 2;
  }
  QDir out(args[1]);
  out.mkpath(QStringLiteral("."));
  for (int i = 2; i < args.size(); ++i) {
    const QString name = QFileInfo(args[i]).completeBaseName();
    const QImage glyph = render(args[i]);
    if (glyph.isNull()) {
      std::fprintf(stderr, "svgrender: cannot read %s\n", qPrintable(args[i]));
      return 1;
    }
    const QImage image = rim ? withRim(glyph) : glyph;
    if (!image.save(out.filePath(name + ".png")) || !greyed(image).save(out.filePath(name + "_off.png"))) {
      std::fprintf(stderr, "svgrender: cannot write %s\n", qPrintable(name));
      return 1;
    }
  }
  return 0;
}

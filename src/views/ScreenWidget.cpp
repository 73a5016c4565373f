#include "ScreenWidget.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>

namespace {

QPointer<ScreenWidget> s_instance;

void deleteInstance() { delete s_instance.data(); }

QSize virtualDesktopSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualSize() : QSize(0, 0);
}

QString timeStamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")); }

// Encodes the picture into an open file; false with the reason when the
// encoder or the file refuses.
bool encodePng(QFileDevice& file, const QPixmap& image, QString& error) {
  QImageWriter writer(&file, "png");
  if (!writer.write(image.toImage())) {
    error = writer.errorString();
    return false;
  }
  if (!file.flush()) {
    error = file.errorString();
    return false;
  }
  return true;
}

// A picture already on disk is never replaced: the first free name of
// stem.png, stem_1.png, stem_2.png, ... is created, and only by this call.
bool writeNewPng(const QString& stem, const QPixmap& image, QString& path, QString& error) {
  for (int n = 0; n < 10000; ++n) {
    path = n == 0 ? stem + QStringLiteral(".png") : QStringLiteral("%1_%2.png").arg(stem).arg(n);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      if (QFileInfo::exists(path)) {
        continue;
      }
      error = file.errorString();
      return false;
    }
    if (!encodePng(file, image, error)) {
      file.close();
      file.remove();
      return false;
    }
    file.close();
    return true;
  }
  error = QCoreApplication::translate("ScreenWidget", "文件名已全部被占用");
  return false;
}

// The name the user chose and confirmed in the dialog: replaced as a whole,
// so a failed write leaves the earlier file as it was.
bool replacePng(const QString& path, const QPixmap& image, QString& error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  if (!encodePng(file, image, error)) {
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace

ScreenWidget::ScreenWidget(QWidget* parent)
    : QWidget(parent),
      m_menu(new QMenu(this)),
      m_selection(virtualDesktopSize().width(), virtualDesktopSize().height()) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  // Closing the overlay is never a reason for the program to quit.
  setAttribute(Qt::WA_QuitOnClose, false);
  m_menu->addAction(tr("保存当前截图"), this, &ScreenWidget::saveScreen);
  m_menu->addAction(tr("保存全屏截图"), this, &ScreenWidget::saveFullScreen);
  m_menu->addAction(tr("截图另存为"), this, &ScreenWidget::saveScreenOther);
  m_menu->addAction(tr("全屏另存为"), this, &ScreenWidget::saveFullOther);
  m_menu->addAction(tr("退出截图"), this, &ScreenWidget::hide);
}

ScreenWidget* ScreenWidget::instance() {
  static QMutex mutex;
  QMutexLocker lock(&mutex);
  if (!s_instance) {
    s_instance = new ScreenWidget(nullptr);
    qAddPostRoutine(deleteInstance);
  }
  return s_instance.data();
}

QString ScreenWidget::rangeText() const {
  const QPoint tl = m_selection.topLeft();
  const QPoint br = m_selection.bottomRight();
  return tr("截图范围：( %1 x %2 ) - ( %3 x %4 )  图片大小：( %5 x %6 )")
      .arg(tl.x())
      .arg(tl.y())
      .arg(br.x())
      .arg(br.y())
      .arg(br.x() - tl.x())
      .arg(br.y() - tl.y());
}

QString ScreenWidget::saveDirectory() const {
  if (!m_saveDirectory.isEmpty()) {
    return m_saveDirectory;
  }
  // The program's own folder is often not writable for the user; the pictures
  // folder is where a user looks for a screenshot.
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  return pictures.isEmpty() ? QDir::homePath() : pictures;
}

void ScreenWidget::setSaveDirectory(const QString& directory) { m_saveDirectory = directory; }

void ScreenWidget::showEvent(QShowEvent* event) {
  m_selection.clearPoints();
  const int width = m_selection.maxWidth();
  const int height = m_selection.maxHeight();
  QScreen* screen = QGuiApplication::primaryScreen();
  m_screenImage = screen ? screen->grabWindow(0, 0, 0, width, height) : QPixmap();
  m_backgroundImage = m_screenImage;
  if (!m_backgroundImage.isNull()) {
    QPixmap veil(width, height);
    veil.fill(QColor(160, 160, 160, 200));
    QPainter painter(&m_backgroundImage);
    painter.drawPixmap(0, 0, veil);
  }
  QWidget::showEvent(event);
}

void ScreenWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->pos();
  if (m_selection.status() == 0) {
    m_selection.setStartPoint(point);
  } else if (m_selection.contains(point)) {
    m_lastDragPoint = point;
    setCursor(Qt::SizeAllCursor);
  } else {
    m_selection.setStartPoint(point);
    m_selection.setStatus(0);
  }
  update();
}

void ScreenWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->pos();
  if (m_selection.status() == 0) {
    m_selection.setEndPoint(point);
  } else {
    m_selection.move(point.x() - m_lastDragPoint.x(), point.y() - m_lastDragPoint.y());
    m_lastDragPoint = point;
  }
  update();
}

void ScreenWidget::mouseReleaseEvent(QMouseEvent*) {
  if (m_selection.status() == 0) {
    m_selection.setStatus(1);
  } else {
    setCursor(Qt::ArrowCursor);
  }
}

void ScreenWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
  } else if (event->key() == Qt::Key_Return) {
    saveScreen();
  }
  QWidget::keyPressEvent(event);
}

void ScreenWidget::paintEvent(QPaintEvent*) {
  const int x = m_selection.topLeft().x();
  const int y = m_selection.topLeft().y();
  const int w = m_selection.bottomRight().x() - x;
  const int h = m_selection.bottomRight().y() - y;
  QPainter painter(this);
  QPen pen(Qt::green, 2, Qt::DotLine);
  painter.setPen(pen);
  painter.drawPixmap(0, 0, m_backgroundImage);
  if (w != 0 && h != 0) {
    // Drawn from the image's pixels into the widget's coordinates, which differ
    // under device-pixel scaling: the painter sizes the target by the image's
    // ratio. An empty source rectangle it would take as the rest of the image.
    const QRect source = selectionInImage();
    if (!source.isEmpty()) {
      painter.drawPixmap(QPointF(source.topLeft()) / m_screenImage.devicePixelRatio(), m_screenImage,
                         QRectF(source));
    }
  }
  painter.drawRect(x, y, w, h);
  pen.setColor(Qt::yellow);
  painter.setPen(pen);
  painter.drawText(x + 2, y - 8, rangeText());
}

void ScreenWidget::contextMenuEvent(QContextMenuEvent*) {
  setCursor(Qt::ArrowCursor);
  m_menu->exec(QCursor::pos());
}

QRect ScreenWidget::selectionInImage() const {
  // The selection is in the widget's (logical) coordinates, the grabbed image in
  // device pixels: at a scale factor of 2 it has twice as many each way. Corners
  // are rounded on their own, so selections side by side share their edge.
  const qreal ratio = m_screenImage.devicePixelRatio();
  const QPoint topLeft = m_selection.topLeft();
  const QPoint bottomRight = m_selection.bottomRight();
  const int left = qRound(topLeft.x() * ratio);
  const int top = qRound(topLeft.y() * ratio);
  const QRect pixels(left, top, qRound(bottomRight.x() * ratio) - left,
                     qRound(bottomRight.y() * ratio) - top);
  return pixels & m_screenImage.rect();
}

QPixmap ScreenWidget::selectionImage() const {
  const int w = m_selection.bottomRight().x() - m_selection.topLeft().x();
  const int h = m_selection.bottomRight().y() - m_selection.topLeft().y();
  if (w <= 0 || h <= 0 || m_screenImage.isNull()) {
    return QPixmap();
  }
  const QRect pixels = selectionInImage();
  return pixels.isEmpty() ? QPixmap() : m_screenImage.copy(pixels);
}

void ScreenWidget::showSaveError(const QString& text) {
  // Not modal to the program: the overlay stays open for another try.
  auto* box = new QMessageBox(QMessageBox::Warning, tr("保存图片"), text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextFormat(Qt::PlainText);
  box->open();
}

bool ScreenWidget::saveStamped(const QString& prefix, const QPixmap& image) {
  const QString directory = saveDirectory();
  if (!QDir().mkpath(directory)) {
    showSaveError(tr("无法创建文件夹 %1").arg(QDir::toNativeSeparators(directory)));
    return false;
  }
  const QString stem = QStringLiteral("%1/%2_%3").arg(directory, prefix, timeStamp());
  QString path;
  QString error;
  if (!writeNewPng(stem, image, path, error)) {
    showSaveError(tr("无法保存截图 %1：%2").arg(QDir::toNativeSeparators(path), error));
    return false;
  }
  m_lastSavedFile = path;
  return true;
}

void ScreenWidget::saveChosen(const QPixmap& image) {
  QFileDialog dialog(this, tr("保存图片"), QStringLiteral("%1/%2.png").arg(saveDirectory(), timeStamp()),
                     QStringLiteral("png Files (*.png)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() ||
      dialog.selectedFiles().constFirst().isEmpty()) {
    return;
  }
  const QString chosen = dialog.selectedFiles().constFirst();
  QString path = chosen;
  QString error;
  bool written;
  if (chosen.endsWith(QStringLiteral(".png"))) {
    // The dialog has asked before replacing this very file.
    written = replacePng(chosen, image, error);
  } else {
    // The name gains ".png", and the dialog never asked about that file.
    written = writeNewPng(chosen, image, path, error);
  }
  if (!written) {
    showSaveError(tr("无法保存截图 %1：%2").arg(QDir::toNativeSeparators(path), error));
    return;
  }
  m_lastSavedFile = path;
  close();
}

QPixmap ScreenWidget::pictureToSave(bool full) {
  const QPixmap image = full ? m_screenImage : selectionImage();
  if (image.isNull()) {
    showSaveError(full ? tr("没有截取到屏幕图像，没有保存图片。") : tr("未选择截图范围，没有保存图片。"));
  }
  return image;
}

void ScreenWidget::saveScreen() {
  const QPixmap image = pictureToSave(false);
  if (!image.isNull() && saveStamped(QStringLiteral("screen"), image)) {
    close();
  }
}

void ScreenWidget::saveFullScreen() {
  const QPixmap image = pictureToSave(true);
  if (!image.isNull() && saveStamped(QStringLiteral("full"), image)) {
    close();
  }
}

void ScreenWidget::saveScreenOther() {
  const QPixmap image = pictureToSave(false);
  if (!image.isNull()) {
    saveChosen(image);
  }
}

void ScreenWidget::saveFullOther() {
  const QPixmap image = pictureToSave(true);
  if (!image.isNull()) {
    saveChosen(image);
  }
}

#include "Notify.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kFadeMs = 200;
constexpr int kIconSide = 30;

const char kStyleSheet[] =
    "#notify-background {border: 1px solid #ccc;background:white;border-radius: 4px;} "
    "#notify-title{font-weight: bold;color: #333;font-size: 14px;}#notify-body{color: #444;}"
    "#notify-close-btn{ border: 0;color: #999;}#notify-close-btn:hover{ background: #ccc;}";

// The body is one line: line breaks (error texts often end in one) become spaces.
QString oneLine(const QString& text) {
  QString line = text;
  for (QChar& c : line) {
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
        c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  }
  return line.trimmed();
}

}  // namespace

Notify::Notify(int displayTime, QWidget* parent) : QWidget(parent), displayTime(displayTime) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_NoSystemBackground, true);
  setAttribute(Qt::WA_TranslucentBackground, true);
  // A notification never takes the keyboard from what the user is typing into.
  setAttribute(Qt::WA_ShowWithoutActivating, true);

  background = new QLabel(this);
  background->move(0, 0);
  background->setObjectName(QStringLiteral("notify-background"));

  iconLabel = new QLabel;
  iconLabel->setFixedWidth(40);
  iconLabel->setAlignment(Qt::AlignCenter);

  // Titles and bodies come from lidars, files and the network: never markup.
  titleLabel = new QLabel;
  titleLabel->setObjectName(QStringLiteral("notify-title"));
  titleLabel->setTextFormat(Qt::PlainText);
  bodyLabel = new QLabel;
  bodyLabel->setObjectName(QStringLiteral("notify-body"));
  bodyLabel->setTextFormat(Qt::PlainText);
  QFont bodyFont = bodyLabel->font();
  bodyFont.setPixelSize(12);
  bodyLabel->setFont(bodyFont);

  auto* row = new QHBoxLayout(background);
  row->addWidget(iconLabel);
  row->addSpacing(5);
  auto* lines = new QVBoxLayout;
  lines->addWidget(titleLabel);
  lines->addWidget(bodyLabel);
  row->addLayout(lines);

  closeButton = new QPushButton(QStringLiteral("×"), background);
  closeButton->setObjectName(QStringLiteral("notify-close-btn"));
  closeButton->setFixedSize(24, 24);
  // Closing is immediate: no fade, no hide.
  connect(closeButton, &QPushButton::clicked, this, &Notify::finish);

  setStyleSheet(QString::fromLatin1(kStyleSheet));
}

void Notify::setIcon(const QString& value) { iconPath = value; }
void Notify::setTitle(const QString& value) { titleText = value; }
void Notify::setBody(const QString& value) { bodyText = value; }
void Notify::setUrl(const QString& value) { urlText = value; }
void Notify::setMessageId(int value) { id = value; }

void Notify::showNotify() {
  show();
  titleLabel->setText(titleText);

  // A path that does not load gives a null pixmap: the icon stays empty.
  const QPixmap pixmap(iconPath);
  iconLabel->setPixmap(
      pixmap.isNull() ? QPixmap()
                      : pixmap.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::FastTransformation));

  background->setFixedSize(size());
  closeButton->move(background->width() - closeButton->width(), 0);

  const QFontMetrics metrics(bodyLabel->font());
  bodyLabel->setText(metrics.elidedText(oneLine(bodyText), Qt::ElideRight, bodyLabel->width() - 5));

  auto* animation = new QPropertyAnimation(this, "windowOpacity", this);
  animation->setDuration(kFadeMs);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  connect(animation, &QPropertyAnimation::finished, this, [this] {
    // Bound to the pop-up: a pop-up closed early takes its timer with it.
    QTimer::singleShot(displayTime, this, &Notify::hideNotify);
  });
  fadeIn = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Notify::hideNotify() {
  // A click during the display time and the timer's own call lead to one fade-out.
  if (hiding || finished) return;
  hiding = true;
  if (fadeIn) fadeIn->stop();  // a fade-in cut short does not start the display timer

  auto* animation = new QPropertyAnimation(this, "windowOpacity", this);
  animation->setDuration(kFadeMs);
  animation->setStartValue(windowOpacity());
  animation->setEndValue(0.0);
  connect(animation, &QPropertyAnimation::finished, this, [this] {
    hide();
    finish();
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Notify::finish() {
  if (finished) return;
  finished = true;
  emit disappeared();
}

bool Notify::isOpenableUrl(const QString& text) {
  const QUrl url(text, QUrl::TolerantMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme();  // QUrl keeps schemes in lower case
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void Notify::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (!urlText.isEmpty() && isOpenableUrl(urlText))
    QDesktopServices::openUrl(QUrl(urlText, QUrl::TolerantMode));
  hideNotify();
}

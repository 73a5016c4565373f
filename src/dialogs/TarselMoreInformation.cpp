/*
 * Builds the modal about-the-software dialog. The constructor clears the manual and thanks pages,
 * fills one browser with a release history generated as HTML and another with a fixed developers
 * page. It then loads the resource manual that matches the stored interface language.
 * manualForLanguage is static, so the same resource choice is available without a dialog.
 */
#include "TarselMoreInformation.h"

#include <QFile>

#include "LanguageEntry.h"
#include "TarselSettings.h"
#include "ui_TarselMoreInformation.h"

namespace {

QString releaseHistory() {
  // Version lines and change lines alternate, each version line followed by its change.
  const QString lines[] = {
      TarselMoreInformation::tr("v0.1.2 2020年04月04日"), TarselMoreInformation::tr("增加距离测距图和数据库"),
      TarselMoreInformation::tr("v0.0.3 2020年01月03日"), TarselMoreInformation::tr("增加滤波和标准差"),
      TarselMoreInformation::tr("v0.0.2 2019年12月31日"), TarselMoreInformation::tr("增加播放与录制"),
      TarselMoreInformation::tr("v0.0.1 2019年12月30日"), TarselMoreInformation::tr("全新发布"),
  };
  QString html = QStringLiteral("<html><body style=\"font-family:'SimSun'; font-size:9pt;\">");
  for (size_t i = 0; i < sizeof(lines) / sizeof(lines[0]); ++i) {
    // Odd indices are the change lines, so they are indented under their version with four
    // non-breaking spaces.
    const QString indent = i % 2 ? QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;") : QString();
    // Each translated line is escaped, so a translation containing < or & shows as written.
    html += QStringLiteral("<p>") + indent + lines[i].toHtmlEscaped() + QStringLiteral("</p>");
  }
  return html + QStringLiteral("</body></html>");
}

QString developersPage() {
  return QStringLiteral(
      "<html><body><h3>Tarsel</h3>"
      "<p>Norvik lidar tools team: driver SDK, scan views, recording and storage.</p>"
      "</body></html>");
}

}  // namespace

TarselMoreInformation::TarselMoreInformation(QWidget* parent)
    : QDialog(parent), ui(new Ui::TarselMoreInformation) {
  ui->setupUi(this);
  setModal(true);
  ui->textBrowerUserManual->clear();
  ui->textBrowserThanks->setHtml(QString());
  ui->textBrowserHistory->setHtml(releaseHistory());
  ui->textBrowserAuthor->setHtml(developersPage());

  // The manual speaks the interface's language, also before one was chosen.
  const QString stored = TarselSettings::instance()->value(QStringLiteral("Universal/language")).toString();
  QFile manual(manualForLanguage(LanguageEntry::interfaceCode(stored)));
  // If the resource cannot be opened, the manual page stays as cleared above.
  if (manual.open(QIODevice::ReadOnly | QIODevice::Text)) {
    const QByteArray content = manual.readAll();
    // The file is read as UTF-8; an empty file gives an empty page.
    ui->textBrowerUserManual->setText(content.isEmpty() ? QString() : QString::fromUtf8(content));
  }
}

TarselMoreInformation::~TarselMoreInformation() { delete ui; }

QString TarselMoreInformation::manualForLanguage(const QString& language) {
  // Any value containing "en" selects Manual.html; everything else, an empty value included,
  // selects the _cn manual.
  return language.contains(QStringLiteral("en")) ? QStringLiteral(":/resources/file/Manual.html")
                                                 : QStringLiteral(":/resources/file/Manual_cn.html");
}

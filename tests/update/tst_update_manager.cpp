// The update check against a real HTTPS server on 127.0.0.1 (certificates made by
// openssl in the test, trusted through QSslConfiguration), the release record's
// reading, the version rule and the links the dialog is willing to open.
#include <QCheckBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSslConfiguration>
#include <QSslError>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTranslator>
#include <QtTest>
#include <memory>

#include "HttpsTestServer.h"
#include "ReleaseInfo.h"
#include "TarselDownloadItemWidget.h"
#include "TarselSettings.h"
#include "TarselUpdateManager.h"

// Lets Answer serve as a QTest data column in checkAgainstServer_data.
Q_DECLARE_METATYPE(HttpsTestServer::Answer)

namespace {
const QString kLatest = QStringLiteral("/Tarsel/releases/latest");
// The new-version label's text before any successful check; failed checks are expected to leave it
// as it is.
const QString kUnchecked = QStringLiteral("（未检测）");

// Where the desktop would have been asked to open a link.
class OpenedLinks : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  // QDesktopServices calls this slot by the name given to setUrlHandler, instead of starting a
  // browser, so every attempted open lands in urls in order.
  void open(const QUrl& url) { urls << url; }
};

// Each asset becomes an object holding only browser_download_url; body defaults to empty and page
// to an https address, which the visit button later opens.
QByteArray record(const QString& name, const QStringList& assets, const QString& tarball,
                  const QString& zipball, const QString& body = QString(),
                  const QString& page = "https://127.0.0.1/release") {
  QJsonArray assetArray;
  for (const QString& asset : assets) assetArray.append(QJsonObject{{"browser_download_url", asset}});
  return QJsonDocument(QJsonObject{{"html_url", page},
                                   {"name", name},
                                   {"assets", assetArray},
                                   {"body", body},
                                   {"tarball_url", tarball},
                                   {"zipball_url", zipball}})
      .toJson();
}

// v0.3.6 is newer than the 0.3.5 set in initTestCase. The body holds a literal
// backslash-r-backslash-n (the C++ "\\r\\n" is four characters), which the dialog turns into a
// line break.
QByteArray newerRecord() {
  return record("v0.3.6", {"https://127.0.0.1/a.exe", "https://127.0.0.1/b.zip", "https://127.0.0.1/c.exe"},
                "https://127.0.0.1/src.tar.gz", "https://127.0.0.1/src.zip", "first\\r\\nsecond");
}

// The form's widgets, as a user sees them.
struct Form {
  // Widgets are looked up by object name; a renamed or missing one is null, which complete()
  // reports.
  explicit Form(TarselUpdateManager& dialog)
      : current(dialog.findChild<QLabel*>("currentVersionLabel")),
        newVersion(dialog.findChild<QLabel*>("newVersionLabel")),
        tip(dialog.findChild<QLabel*>("noNewVersionTipLabel")),
        progress(dialog.findChild<QProgressBar*>("updateProgressBar")),
        notes(dialog.findChild<QTextBrowser*>("newVersionCommentsTextBrowser")),
        list(dialog.findChild<QListWidget*>("downloadListListWidget")),
        autoCheck(dialog.findChild<QCheckBox*>("autoCheckForUpdateCheckBox")),
        visit(dialog.findChild<QPushButton*>("visitWebPushButton")),
        check(dialog.findChild<QPushButton*>("checkForUpdatePushButton")),
        status(dialog.findChild<QLabel*>("infoLabel")) {}

  bool complete() const {
    return current && newVersion && tip && progress && notes && list && autoCheck && visit && check && status;
  }

  // Headers by their text, link rows as "row:" and the link they show.
  QStringList listRows() const {
    // For newerRecord this yields a header, two "row:" entries for a.exe and c.exe, a second
    // header, and the tarball and zipball rows.
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem* item = list->item(i);
      QWidget* widget = list->itemWidget(item);
      // Rows without an item widget are headers, read by their item text.
      if (!widget) {
        rows << item->text();
      } else {
        rows << "row:" + widget->findChild<QLabel*>("fileNameLabel")->text();
      }
    }
    return rows;
  }

  QList<TarselDownloadItemWidget*> rowWidgets() const {
    QList<TarselDownloadItemWidget*> rows;
    for (int i = 0; i < list->count(); ++i) {
      // qobject_cast skips header rows, which have no widget, and any widget of another type.
      if (auto* row = qobject_cast<TarselDownloadItemWidget*>(list->itemWidget(list->item(i)))) rows << row;
    }
    return rows;
  }

  // A 0..0 range is QProgressBar's busy, indeterminate mode.
  bool busy() const { return progress->minimum() == 0 && progress->maximum() == 0; }
  bool done() const { return progress->maximum() == 100 && progress->value() == 100; }

  QLabel* current;
  QLabel* newVersion;
  QLabel* tip;
  QProgressBar* progress;
  QTextBrowser* notes;
  QListWidget* list;
  QCheckBox* autoCheck;
  QPushButton* visit;
  QPushButton* check;
  QLabel* status;
};
}  // namespace

class TestUpdateManager : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  TestCertificate trusted_;
  TestCertificate untrusted_;
  TestCertificate otherHost_;
  std::unique_ptr<HttpsTestServer> server_;
  std::unique_ptr<HttpsTestServer> untrustedServer_;
  std::unique_ptr<HttpsTestServer> otherHostServer_;
  OpenedLinks opened_;

  // Replaces the default authorities entirely, so system-trusted certificates do not count in
  // these dialogs.
  QSslConfiguration trusting(const QList<QSslCertificate>& authorities) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(authorities);
    return configuration;
  }

  // A dialog that asks the given server and trusts only the test certificates.
  std::unique_ptr<TarselUpdateManager> dialogFor(const QString& hostAndPort) {
    // The host setting is written before the dialog is built; releaseAddress shows the dialog
    // derives releaseUrl from it.
    TarselSettings::instance()->setValue(TarselUpdateManager::serverHostKey, hostAndPort);
    auto dialog = std::make_unique<TarselUpdateManager>(nullptr);
    // otherHost_ is trusted here so that a check against its server fails on the name, not on the
    // issuer.
    dialog->setSslConfiguration(trusting({trusted_.certificate, otherHost_.certificate}));
    return dialog;
  }

  // Runs one check to its end, as the check button does.
  static bool runCheck(TarselUpdateManager& dialog, int guardMs = 30000) {
    Form form(dialog);
    dialog.onCheckForUpdate();
    // A check refused on the spot, such as for an unusable address, leaves the button enabled, and
    // waiting would only run into the guard.
    if (form.check->isEnabled()) return true;  // refused before any request
    // The button coming back on marks the end of a check; false means guardMs ran out first.
    return QTest::qWaitFor([&] { return form.check->isEnabled(); }, guardMs);
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // Points the XDG config home at the temporary directory before any settings call in this test
    // program.
    qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toLocal8Bit());
    // Every version row, current-version label and newer/older expectation below assumes 0.3.5.
    QCoreApplication::setApplicationVersion("0.3.5");
    QString error;
    trusted_ = makeSelfSignedCertificate(dir_.path(), "trusted", "127.0.0.1", "IP:127.0.0.1", &error);
    QVERIFY2(!trusted_.certificate.isNull(), qPrintable(error));
    untrusted_ = makeSelfSignedCertificate(dir_.path(), "untrusted", "127.0.0.1", "IP:127.0.0.1", &error);
    QVERIFY2(!untrusted_.certificate.isNull(), qPrintable(error));
    otherHost_ =
        makeSelfSignedCertificate(dir_.path(), "other", "other.invalid", "DNS:other.invalid", &error);
    QVERIFY2(!otherHost_.certificate.isNull(), qPrintable(error));

    server_ = std::make_unique<HttpsTestServer>(trusted_);
    untrustedServer_ = std::make_unique<HttpsTestServer>(untrusted_);
    otherHostServer_ = std::make_unique<HttpsTestServer>(otherHost_);
    QVERIFY(server_->start() && untrustedServer_->start() && otherHostServer_->start());
    // The untrusted and other-host servers answer with a newer record, so a failed check against
    // them can only come from TLS.
    for (HttpsTestServer* server : {untrustedServer_.get(), otherHostServer_.get()}) {
      server->setAnswer(kLatest, HttpsTestServer::json(newerRecord()));
    }

    // Each scheme a link might carry gets the recording handler, so a wrongly allowed http, file,
    // ftp or javascript link would appear in opened_ instead of opening anything.
    for (const char* scheme : {"https", "http", "file", "ftp", "javascript"}) {
      QDesktopServices::setUrlHandler(scheme, &opened_, "open");
    }
  }

  void cleanupTestCase() {
    // Unregistered so no handler refers to opened_ after the test object is gone.
    for (const char* scheme : {"https", "http", "file", "ftp", "javascript"}) {
      QDesktopServices::unsetUrlHandler(scheme);
    }
  }

  void init() {
    // init runs before every test function, so each one sees only its own opened links and server_
    // requests.
    opened_.urls.clear();
    server_->clearRequests();
  }

  // The rows expect: an optional lower-case v, exactly three dot-separated parts of plain digits,
  // each part 0 to 255, and a readable running version; anything else is never newer. For example
  // v0.2.256 is refused outright, not read as older, while v0.3.255 is newer.
  void versionRule_data() {
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    QTest::newRow("next patch") << "v0.3.6"
                                << "0.3.5" << true;
    QTest::newRow("same") << "v0.3.5"
                          << "0.3.5" << false;
    QTest::newRow("older") << "v0.3.4"
                           << "0.3.5" << false;
    QTest::newRow("next minor") << "v0.4.0"
                                << "0.3.5" << true;
    QTest::newRow("next major") << "v1.0.0"
                                << "0.3.5" << true;
    QTest::newRow("two-digit patch") << "v0.3.10"
                                     << "0.3.5" << true;
    QTest::newRow("without v") << "0.3.6"
                               << "0.3.5" << true;
    QTest::newRow("two parts") << "v0.4"
                               << "0.3.5" << false;
    QTest::newRow("four parts") << "v1.0.0.1"
                                << "0.3.5" << false;
    QTest::newRow("upper-case V") << "V0.3.6"
                                  << "0.3.5" << false;
    QTest::newRow("upper-case V, major") << "V1.0.0"
                                         << "0.3.5" << false;
    QTest::newRow("empty part") << "v0..6"
                                << "0.3.5" << false;
    QTest::newRow("trailing dot") << "v0.3."
                                  << "0.3.5" << false;
    QTest::newRow("letters") << "v0.3.6-beta"
                             << "0.3.5" << false;
    QTest::newRow("sign") << "v0.3.+6"
                          << "0.3.5" << false;
    QTest::newRow("negative") << "v0.-3.6"
                              << "0.3.5" << false;
    QTest::newRow("spaces") << "v0. 4.0"
                            << "0.3.5" << false;
    QTest::newRow("part of 256 would overlap") << "v0.2.256"
                                               << "0.3.5" << false;
    QTest::newRow("255 is the largest part") << "v0.3.255"
                                             << "0.3.5" << true;
    QTest::newRow("huge major") << "v99999999999.0.0"
                                << "0.3.5" << false;
    QTest::newRow("major of 128 stays positive") << "v128.0.0"
                                                 << "0.3.5" << true;
    QTest::newRow("empty name") << ""
                                << "0.3.5" << false;
    QTest::newRow("unreadable running version") << "v9.9.9"
                                                << "" << false;
  }
  void versionRule() {
    QFETCH(QString, release);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(ReleaseInfo::isNewerVersion(release, current), newer);
  }

  // valid only says the bytes parsed as JSON: a top-level array or values of the wrong type still
  // count as valid and leave empty fields.
  void recordReading_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("assets");
    QTest::addColumn<QString>("tarball");
    QTest::newRow("whole record") << newerRecord() << true << "v0.3.6"
                                  << QStringList{"https://127.0.0.1/a.exe", "https://127.0.0.1/b.zip",
                                                 "https://127.0.0.1/c.exe"}
                                  << "https://127.0.0.1/src.tar.gz";
    QTest::newRow("empty") << QByteArray() << false << "" << QStringList() << "";
    QTest::newRow("not JSON") << QByteArray("<html>") << false << "" << QStringList() << "";
    QTest::newRow("top-level array") << QByteArray("[{\"name\":\"v9.9.9\"}]") << true << "" << QStringList()
                                     << "";
    QTest::newRow("non-string values")
        << QByteArray(R"({"name":7,"tarball_url":["x"],"assets":{}})") << true << "" << QStringList() << "";
    QTest::newRow("asset without a link")
        << QByteArray(R"({"assets":[{"x":1},{"browser_download_url":2},"s"]})") << true << ""
        << QStringList{"", "", ""} << "";
    QTest::newRow("other keys ignored") << QByteArray(R"({"name":"v1.0.0","extra":{"deep":[1,2]}})") << true
                                        << "v1.0.0" << QStringList() << "";
  }
  void recordReading() {
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    QFETCH(QStringList, assets);
    QFETCH(QString, tarball);
    const ReleaseInfo info = ReleaseInfo::parseReleaseInfo(data);
    QCOMPARE(info.valid, valid);
    // error is set exactly when the record is invalid.
    QCOMPARE(info.error.isEmpty(), valid);
    QCOMPARE(info.name, name);
    QCOMPARE(info.assets, assets);
    QCOMPARE(info.tarball_url, tarball);
  }

  void formStartsUnchecked() {
    // The switch is on before the dialog is built, so the checkbox shows the stored value; it is
    // turned off at the end for the tests that follow.
    TarselSettings::instance()->setEnableAutoCheckForUpdate(true);
    TarselUpdateManager dialog;
    Form form(dialog);
    QVERIFY(form.complete());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("检查更新"));
    QVERIFY(dialog.isModal());
    // The current-version label shows the application version set in initTestCase.
    QCOMPARE(form.current->text(), QStringLiteral("0.3.5"));
    QCOMPARE(form.newVersion->text(), kUnchecked);
    QVERIFY(form.tip->isHidden());
    QVERIFY(!form.visit->isEnabled());
    QVERIFY(form.autoCheck->isChecked());
    QVERIFY(dialog.isAutoCheckEnabled());
    QCOMPARE(dialog.transferTimeout(), TarselUpdateManager::defaultTransferTimeout);

    // Nothing but the three buttons' handlers is reachable through the meta-object.
    const QMetaObject* meta = dialog.metaObject();
    // methodOffset skips everything inherited from QDialog and its bases; onCheckForUpdate is not
    // in the list, so the tests call it as a plain member.
    QStringList methods;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) methods << meta->method(i).name();
    QCOMPARE(methods, (QStringList{"on_autoCheckForUpdateCheckBox_clicked", "on_visitWebPushButton_clicked",
                                   "on_checkForUpdatePushButton_clicked"}));
    TarselSettings::instance()->setEnableAutoCheckForUpdate(false);
  }

  void formTextsInEnglish() {
    // The translator is a local, so it must be removed before the scope ends; the dialog and the
    // download row are built while it is installed.
    QTranslator english;
    QVERIFY(english.load(":/translations/tarsel/Tarsel_en.qm"));
    QCoreApplication::installTranslator(&english);
    TarselUpdateManager dialog;
    Form form(dialog);
    TarselDownloadItemWidget row("https://127.0.0.1/a.exe");
    QCoreApplication::removeTranslator(&english);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Check for updates"));
    QCOMPARE(form.newVersion->text(), QStringLiteral("(Unchecked)"));
    QCOMPARE(form.tip->text(), QStringLiteral("There is no new verson to update"));
    QCOMPARE(form.autoCheck->text(), QStringLiteral("Auto Check for Update"));
    QCOMPARE(form.visit->text(), QStringLiteral("VisitReleaseWebsite"));
    QCOMPARE(dialog.findChild<QGroupBox*>("groupBox")->title(), QStringLiteral("Download List"));
    QCOMPARE(row.findChild<QPushButton*>("downloadPushButton")->text(), QStringLiteral("Download"));
  }

  // Each click writes the setting at once: a new dialog, built on the next line but one, already
  // sees it checked, and a second click stores off again.
  void autoCheckBoxStoresTheSwitch() {
    TarselSettings::instance()->setEnableAutoCheckForUpdate(false);
    TarselUpdateManager dialog;
    Form form(dialog);
    QVERIFY(!form.autoCheck->isChecked());
    form.autoCheck->click();
    QVERIFY(TarselSettings::instance()->enableAutoCheckForUpdate());
    QVERIFY(dialog.isAutoCheckEnabled());
    QVERIFY(TarselUpdateManager().findChild<QCheckBox*>("autoCheckForUpdateCheckBox")->isChecked());
    form.autoCheck->click();
    QVERIFY(!TarselSettings::instance()->enableAutoCheckForUpdate());
  }

  void releaseAddress_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("url");
    // An empty host falls back to the built-in default address; only a bare host or host:port is
    // accepted, and anything with a path, user, query, scheme or markup gives an empty URL.
    QTest::newRow("default") << ""
                             << "https://releases.norvik-lidar.example/Tarsel/releases/latest";
    QTest::newRow("host") << "updates.example.org"
                          << "https://updates.example.org/Tarsel/releases/latest";
    QTest::newRow("host and port") << "127.0.0.1:8443"
                                   << "https://127.0.0.1:8443/Tarsel/releases/latest";
    QTest::newRow("with a path") << "example.org/other"
                                 << "";
    QTest::newRow("with a user") << "user@example.org"
                                 << "";
    QTest::newRow("with a query") << "example.org?x=1"
                                  << "";
    QTest::newRow("with a scheme") << "http://example.org"
                                   << "";
    QTest::newRow("markup") << "<b>bold</b>"
                            << "";
  }
  void releaseAddress() {
    QFETCH(QString, host);
    QFETCH(QString, url);
    TarselSettings::instance()->setValue(TarselUpdateManager::serverHostKey, host);
    TarselUpdateManager dialog;
    QCOMPARE(dialog.releaseUrl().toString(), url);
    // A usable address needs no more checks here.
    if (!url.isEmpty()) return;

    // An unusable address is said so, escaped, and nothing is asked.
    Form form(dialog);
    // With an unusable address the check is refused on the spot, so the button stays enabled and
    // the dialog stays hidden.
    dialog.onCheckForUpdate();
    QVERIFY(form.check->isEnabled());
    // toHtmlEscaped turns "<b>bold</b>" into "&lt;b&gt;bold&lt;/b&gt;", so the label shows the
    // markup as text instead of rendering it.
    QVERIFY2(form.status->text().contains(host.toHtmlEscaped()), qPrintable(form.status->text()));
    QVERIFY(!form.status->text().contains("<b>"));
    QVERIFY(!dialog.isVisible());
  }

  void checkAgainstServer_data() {
    QTest::addColumn<HttpsTestServer::Answer>("answer");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("newVersion");
    QTest::addColumn<bool>("tip");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("status");

    const QStringList newerRows{
        "Windows", "row:https://127.0.0.1/a.exe",      "row:https://127.0.0.1/c.exe",
        "源码",    "row:https://127.0.0.1/src.tar.gz", "row:https://127.0.0.1/src.zip"};
    const QString https = "https://127.0.0.1/x";
    // shown means the dialog opened; tip means the no-new-version label is visible; status is a
    // text the red status line must contain.
    QTest::newRow("newer") << HttpsTestServer::json(newerRecord()) << true << "0.3.6" << false << newerRows
                           << "";
    QTest::newRow("equal") << HttpsTestServer::json(record("v0.3.5", {https + ".exe"}, https, https)) << true
                           << "0.3.5" << true << QStringList() << "";
    QTest::newRow("older") << HttpsTestServer::json(record("v0.3.4", {https + ".exe"}, https, https)) << true
                           << "0.3.4" << true << QStringList() << "";
    // A top-level array is read as a record with no name, shown with an empty version and the tip.
    QTest::newRow("top-level array") << HttpsTestServer::json("[]") << true << "" << true << QStringList()
                                     << "";

    const QByteArray truncated = "{\"name\": \"v0.3.6\",";
    QJsonParseError parseError;
    // The expected status is Qt's own parse error for the same bytes, so the row holds whatever
    // Qt's wording is.
    QJsonDocument::fromJson(truncated, &parseError);
    QTest::newRow("malformed JSON") << HttpsTestServer::json(truncated) << false << kUnchecked << false
                                    << QStringList() << parseError.errorString();
    QTest::newRow("empty body") << HttpsTestServer::json("") << false << kUnchecked << false << QStringList()
                                << "无法获取更新信息或者无可用发布版本";

    HttpsTestServer::Answer notFound;
    notFound.status = 404;
    notFound.reason = "Not Found";
    notFound.body = newerRecord();  // an error page is never read as a record
    QTest::newRow("404") << notFound << false << kUnchecked << false << QStringList() << "Not Found";
    HttpsTestServer::Answer serverError;
    serverError.status = 500;
    serverError.reason = "Internal Server Error";
    QTest::newRow("500") << serverError << false << kUnchecked << false << QStringList()
                         << "Internal Server Error";
    // Markup in the reason phrase must appear escaped: "<b>" becomes "&lt;b&gt;".
    serverError.reason = "<b>bold</b><img src=x>";
    QTest::newRow("500 with markup in its reason")
        << serverError << false << kUnchecked << false << QStringList()
        << "&lt;b&gt;bold&lt;/b&gt;&lt;img src=x&gt;";

    // The redirect points back at the same trusted server, whose /moved path holds the newer
    // record.
    QTest::newRow("redirect to https") << HttpsTestServer::redirect(server_->url("/moved").toEncoded())
                                       << true << "0.3.6" << false << newerRows << "";
    QUrl plain = server_->url("/moved");
    plain.setScheme("http");
    // The expected status is empty, and contains("") always holds, so only the red prefix and
    // non-empty checks apply to this row.
    QTest::newRow("redirect to http") << HttpsTestServer::redirect(plain.toEncoded()) << false << kUnchecked
                                      << false << QStringList() << "";

    // maximumReplySize + 1 spaces: one byte over the limit.
    HttpsTestServer::Answer huge =
        HttpsTestServer::json(QByteArray(TarselUpdateManager::maximumReplySize + 1, ' '));
    QTest::newRow("too large, announced")
        << huge << false << kUnchecked << false << QStringList() << "更新信息过大";
    // Without Content-Length the size is known only as the bytes arrive.
    huge.sendLength = false;
    QTest::newRow("too large, unannounced")
        << huge << false << kUnchecked << false << QStringList() << "更新信息过大";
    huge.keepOpen = true;  // cut off as it comes in, not after a time-out
    QTest::newRow("too large, never ending")
        << huge << false << kUnchecked << false << QStringList() << "更新信息过大";
  }
  void checkAgainstServer() {
    QFETCH(HttpsTestServer::Answer, answer);
    QFETCH(bool, shown);
    QFETCH(QString, newVersion);
    QFETCH(bool, tip);
    QFETCH(QStringList, rows);
    QFETCH(QString, status);
    server_->setAnswer(kLatest, answer);
    // /moved always holds the newer record, for the redirect-to-https row.
    server_->setAnswer("/moved", HttpsTestServer::json(newerRecord()));

    auto dialog = dialogFor(server_->hostAndPort());
    Form form(*dialog);
    QVERIFY(runCheck(*dialog));
    // A redirect is followed only from https to https.
    const bool followed = answer.status == 302 && answer.headers.value(0).second.startsWith("https:");
    QCOMPARE(server_->requests(), followed ? (QStringList{kLatest, "/moved"}) : QStringList{kLatest});
    QCOMPARE(dialog->isVisible(), shown);
    QCOMPARE(form.newVersion->text(), newVersion);
    QCOMPARE(form.tip->isVisible(), tip);
    QCOMPARE(form.listRows(), rows);
    // The release page opens only after a newer release was found.
    QCOMPARE(form.visit->isEnabled(), !rows.isEmpty());
    if (shown) {
      QVERIFY(form.done());
      QVERIFY(form.status->text().isEmpty());
    } else {
      // A failed check says why in red and leaves the bar busy until a later one succeeds.
      QVERIFY(form.busy());
      QVERIFY2(form.status->text().startsWith("<font color=red>"), qPrintable(form.status->text()));
      QVERIFY2(form.status->text().contains(status), qPrintable(form.status->text()));
      // The text must hold more than the red wrapper, so a blank message fails even for rows whose
      // status is empty.
      QVERIFY(form.status->text().size() > QStringLiteral("<font color=red></font>").size());
      QVERIFY(!form.status->text().contains("<b>"));
    }
  }

  void unreachableOrUntrustedServerFails_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("verifyNone");
    QTest::addColumn<QString>("status");
    // Expected texts come from QSslError itself, so they follow Qt's wording.
    const QString untrusted = QSslError(QSslError::SelfSignedCertificate).errorString();
    // Connection refused comes from a port that was listening a moment before and is closed by the
    // time the dialog connects.
    QTest::newRow("refused port") << "refused" << false << "Connection refused";
    QTest::newRow("untrusted certificate") << "untrusted" << false << untrusted;
    // Even a configuration saying VerifyNone, handed to the dialog by its caller, is expected to
    // fail the same way.
    QTest::newRow("untrusted, verification switched off by the caller") << "untrusted" << true << untrusted;
    QTest::newRow("certificate for another host")
        << "other" << false << QSslError(QSslError::HostNameMismatch).errorString();
  }
  void unreachableOrUntrustedServerFails() {
    QFETCH(QString, server);
    QFETCH(bool, verifyNone);
    QFETCH(QString, status);
    QString address;
    HttpsTestServer* target = nullptr;
    if (server == "refused") {
      QTcpServer probe;
      // probe is destroyed at the end of this block, closing the port, so the dialog's connection
      // is refused.
      QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
      address = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    } else {
      target = server == "untrusted" ? untrustedServer_.get() : otherHostServer_.get();
      target->clearRequests();
      address = target->hostAndPort();
    }
    auto dialog = dialogFor(address);
    if (verifyNone) {
      QSslConfiguration configuration = dialog->sslConfiguration();
      configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
      dialog->setSslConfiguration(configuration);
    }
    Form form(*dialog);
    QVERIFY(runCheck(*dialog));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(form.newVersion->text(), kUnchecked);
    QVERIFY(form.listRows().isEmpty());
    QVERIFY(form.busy());
    QVERIFY2(form.status->text().startsWith("<font color=red>"), qPrintable(form.status->text()));
    QVERIFY2(form.status->text().contains(status), qPrintable(form.status->text()));
    if (target) QCOMPARE(target->requests(), QStringList());  // no request went over a doubtful link
  }

  void onlyHttpsLinksAreOffered() {
    // Only https links with a host are expected to survive, whatever the case of the scheme;
    // empty, hostless, http, ftp, file and javascript links are dropped.
    const QStringList assets{"http://127.0.0.1/plain.exe", "https://127.0.0.1/secure.exe",
                             "ftp://127.0.0.1/ftp.exe",    "file:///tmp/local.exe",
                             "javascript:alert(1)//.exe",  "",
                             "https:///nohost.exe",        "HTTPS://127.0.0.1/Upper.exe"};
    // An http tarball and an http release page are dropped too; the https zipball stays.
    server_->setAnswer(kLatest, HttpsTestServer::json(record("v0.4.0", assets, "http://127.0.0.1/src.tar.gz",
                                                             "https://127.0.0.1/src.zip", QString(),
                                                             "http://127.0.0.1/release")));
    auto dialog = dialogFor(server_->hostAndPort());
    Form form(*dialog);
    QVERIFY(runCheck(*dialog));
    QCOMPARE(form.listRows(),
             (QStringList{"Windows", "row:https://127.0.0.1/secure.exe", "row:HTTPS://127.0.0.1/Upper.exe",
                          "源码", "row:https://127.0.0.1/src.zip"}));
    for (TarselDownloadItemWidget* row : form.rowWidgets()) row->findChild<QPushButton*>()->click();
    QCOMPARE(opened_.urls,
             (QList<QUrl>{QUrl("https://127.0.0.1/secure.exe"), QUrl("https://127.0.0.1/Upper.exe"),
                          QUrl("https://127.0.0.1/src.zip")}));

    // An http release page is not offered either, not even through the slot.
    QVERIFY(!form.visit->isEnabled());
    // The slot is invoked directly past the disabled button; the count stays at the three links
    // the rows opened.
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "on_visitWebPushButton_clicked"));
    QCOMPARE(opened_.urls.size(), 3);
  }

  void downloadRowOpensOnlyHttps_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << "https://127.0.0.1/setup.exe" << true;
    QTest::newRow("http") << "http://127.0.0.1/setup.exe" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("empty") << "" << false;
    // Markup in an https link still opens, since the label shows it as plain text.
    QTest::newRow("markup in the link") << "https://127.0.0.1/<b>x</b>.exe" << true;
  }
  void downloadRowOpensOnlyHttps() {
    QFETCH(QString, url);
    QFETCH(bool, opens);
    TarselDownloadItemWidget row(url);
    auto* label = row.findChild<QLabel*>("fileNameLabel");
    QCOMPARE(label->text(), url);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    auto* button = row.findChild<QPushButton*>("downloadPushButton");
    QCOMPARE(button->isEnabled(), opens);
    // Invoked even when the button is disabled, so the slot itself must refuse non-https links.
    QVERIFY(QMetaObject::invokeMethod(&row, "on_downloadPushButton_clicked"));
    QCOMPARE(opened_.urls.size(), opens ? 1 : 0);
    // The expected URL is parsed the same tolerant way, so characters like < and > are encoded
    // alike on both sides.
    if (opens) QCOMPARE(opened_.urls.value(0), QUrl(url, QUrl::TolerantMode));
  }

  void releaseNotesArePlainText() {
    // An empty file gives the file-URL image a real local target; the other image points at the
    // test server, which would record a request for it.
    QFile image(dir_.filePath("pixel.png"));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.close();
    const QString body = QStringLiteral(
                             "<h1>Big</h1><img src=\"%1\"><img src=\"file://%2\">"
                             "<a href=\"file:///etc/passwd\">x</a>first\\r\\nsecond")
                             .arg(server_->url("/pixel.png").toString(), image.fileName());
    server_->setAnswer(kLatest, HttpsTestServer::json(record("v0.3.6", {}, "https://127.0.0.1/t",
                                                             "https://127.0.0.1/z", body)));
    auto dialog = dialogFor(server_->hostAndPort());
    Form form(*dialog);
    QVERIFY(runCheck(*dialog));
    QTest::qWait(50);  // a layout or paint that wanted an image would have asked by now

    QString expected = body;
    // The record's literal backslash-r-backslash-n must become one line break, hence two text
    // blocks.
    expected.replace("\\r\\n", "\n");
    QCOMPARE(form.notes->toPlainText(), expected);
    QCOMPARE(form.notes->document()->blockCount(), 2);
    QVERIFY(!form.notes->toHtml().contains("<img"));
    QVERIFY(!form.notes->toHtml().contains("<h1"));
    // Only the release record was asked for: neither image was fetched.
    QCOMPARE(server_->requests(), QStringList{kLatest});

    // The release page is opened through the browser, and only that page.
    QVERIFY(form.visit->isEnabled());
    form.visit->click();
    // The page is record's default page argument.
    QCOMPARE(opened_.urls, QList<QUrl>{QUrl("https://127.0.0.1/release")});
  }

  void recheckReplacesTheOfferedRelease() {
    server_->setAnswer(kLatest, HttpsTestServer::json(newerRecord()));
    auto dialog = dialogFor(server_->hostAndPort());
    Form form(*dialog);
    QVERIFY(runCheck(*dialog));
    // Four rows: a.exe, c.exe, the tarball and the zipball.
    QCOMPARE(form.rowWidgets().size(), 4);
    // QPointer turns null once its widget is deleted, which the last check waits for.
    QList<QPointer<TarselDownloadItemWidget>> oldRows;
    for (TarselDownloadItemWidget* row : form.rowWidgets()) oldRows << row;

    // An equal version with no links must clear the list and notes and show the tip.
    server_->setAnswer(kLatest, HttpsTestServer::json(record("v0.3.5", {}, "", "")));
    QVERIFY(runCheck(*dialog));
    QVERIFY(form.listRows().isEmpty());
    QVERIFY(form.notes->toPlainText().isEmpty());
    QVERIFY(form.tip->isVisible());
    QCOMPARE(form.newVersion->text(), QStringLiteral("0.3.5"));
    // The release page found before stays offered.
    QVERIFY(form.visit->isEnabled());
    // QTRY allows the old rows to go away on a later turn of the event loop rather than at once.
    QTRY_VERIFY(std::all_of(oldRows.begin(), oldRows.end(), [](const auto& row) { return row.isNull(); }));
  }

  void stalledServerGivesUpWhileGuiRuns() {
    HttpsTestServer::Answer stall;
    stall.stall = true;
    server_->setAnswer(kLatest, stall);
    auto dialog = dialogFor(server_->hostAndPort());
    // The stalled answer never replies, so the short transfer time-out is what ends this check.
    dialog->setTransferTimeout(1500);
    Form form(*dialog);

    // The ticker fires every 20 ms only while the event loop runs, so a check that blocked it
    // would leave ticks unchanged.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);

    dialog->onCheckForUpdate();
    // Waiting for the server to see the request makes sure the check is really in flight before
    // the repeated asks.
    QTRY_COMPARE_WITH_TIMEOUT(server_->requests().size(), 1, 20000);
    // A check asked for while one runs is ignored, whichever way it is asked.
    dialog->onCheckForUpdate();
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "on_checkForUpdatePushButton_clicked"));
    form.check->click();
    QVERIFY(!form.check->isEnabled());
    // Compared after the check ends, to prove the loop kept turning meanwhile.
    const int ticksWhileWaiting = ticks;

    QTRY_VERIFY_WITH_TIMEOUT(form.check->isEnabled(), 30000);
    QVERIFY2(ticks > ticksWhileWaiting, "the event loop stood still during the check");
    QVERIFY2(form.status->text().contains("检查更新超时"), qPrintable(form.status->text()));
    QVERIFY(form.busy());
    QVERIFY(!dialog->isVisible());
    // Still one request: none of the three repeated asks sent anything.
    QCOMPARE(server_->requests().size(), 1);

    // The status line clears itself, and the next check works again.
    QTRY_VERIFY_WITH_TIMEOUT(form.status->text().isEmpty(), 20000);
    server_->setAnswer(kLatest, HttpsTestServer::json(newerRecord()));
    QVERIFY(runCheck(*dialog));
    QVERIFY(dialog->isVisible());
    QCOMPARE(form.newVersion->text(), QStringLiteral("0.3.6"));
    QVERIFY(form.done());
  }

  void dialogGoingAwayDuringACheck() {
    HttpsTestServer::Answer stall;
    stall.stall = true;
    server_->setAnswer(kLatest, stall);
    auto dialog = dialogFor(server_->hostAndPort());
    dialog->onCheckForUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(server_->requests().size(), 1, 20000);
    // The dialog is destroyed while its request is still unanswered; the test passes if nothing
    // fails during the wait that follows.
    dialog.reset();
    QTest::qWait(50);  // nothing may reach the destroyed dialog
  }
};

QTEST_MAIN(TestUpdateManager)
#include "tst_update_manager.moc"

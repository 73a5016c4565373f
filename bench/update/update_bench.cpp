// One whole update check against an HTTPS server on loopback: the TLS handshake,
// the request, the newer release's record read and its notes and download rows
// shown. Target: at most 500 ms per check.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <memory>

#include "HttpsTestServer.h"
#include "TarselSettings.h"
#include "TarselUpdateManager.h"

namespace {

// The latest-release record the server returns: eight download assets, the name v0.4.0, which is
// above the 0.3.5 set in main, 100 repeated lines of notes, and source archive links.
QByteArray newerRecord() {
  QJsonArray assets;
  for (int i = 0; i < 8; ++i) {
    assets.append(
        QJsonObject{{"browser_download_url", QStringLiteral("https://127.0.0.1/setup-%1.exe").arg(i)}});
  }
  return QJsonDocument(QJsonObject{{"html_url", "https://127.0.0.1/release"},
                                   {"name", "v0.4.0"},
                                   {"assets", assets},
                                   {"body", QString("A line of release notes.\\r\\n").repeated(100)},
                                   {"tarball_url", "https://127.0.0.1/src.tar.gz"},
                                   {"zipball_url", "https://127.0.0.1/src.zip"}})
      .toJson();
}

// The certificate, server, settings and dialog are set up once, outside the timed loop, so only
// the checks themselves are timed.
void BM_CheckAgainstLoopback(benchmark::State& state) {
  QTemporaryDir dir;
  QString error;
  const TestCertificate identity =
      makeSelfSignedCertificate(dir.path(), "server", "127.0.0.1", "IP:127.0.0.1", &error);
  // A null certificate means generation failed. The run is then skipped with the generator's
  // reason rather than timed against no server.
  if (identity.certificate.isNull()) {
    state.SkipWithError(qPrintable("no certificate: " + error));
    return;
  }
  HttpsTestServer server(identity);
  if (!server.start()) {
    state.SkipWithError("no server");
    return;
  }
  server.setAnswer(QStringLiteral("/Tarsel/releases/latest"), HttpsTestServer::json(newerRecord()));
  // Points the update manager at the loopback server. The setting goes into the temporary
  // configuration home that main sets, not the user's own.
  TarselSettings::instance()->setValue(TarselUpdateManager::serverHostKey, server.hostAndPort());

  TarselUpdateManager dialog;
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  // Only the self-signed certificate is trusted, so the TLS handshake succeeds against the
  // loopback identity made for this run.
  configuration.setCaCertificates({identity.certificate});
  dialog.setSslConfiguration(configuration);
  QPushButton* check = dialog.findChild<QPushButton*>("checkForUpdatePushButton");

  for (auto _ : state) {
    // The check counts as done once its button is enabled again. Until then the loop sleeps in the
    // event loop waiting for the network events.
    dialog.onCheckForUpdate();
    while (!check->isEnabled()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // Each iteration should have made exactly one request. Any other count marks the run as an
  // error.
  if (server.requests().size() != int(state.iterations()))
    state.SkipWithError("a check did not reach the server");
}
BENCHMARK(BM_CheckAgainstLoopback)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  // The temporary configuration directory lives for the whole run, so settings written by the
  // benchmark never touch the user's files.
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  // This is the version the program presents as running, below the record's v0.4.0.
  QCoreApplication::setApplicationVersion(QStringLiteral("0.3.5"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

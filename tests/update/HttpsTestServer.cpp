/*
 * Makes a self-signed certificate and key with the openssl command, then serves canned HTTPS
 * answers on 127.0.0.1. Each accepted connection gets the server's certificate and key and starts
 * TLS. It collects bytes until the blank line that ends the request head, records the path from
 * the request line, and writes the Answer stored for that exact path, or a 404. Answers live in a
 * hash keyed by path, and requests_ grows in arrival order until cleared. Everything runs on the
 * owning thread's event loop, so a test must spin that loop for anything to be served.
 */
#include "HttpsTestServer.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslSocket>
#include <memory>

// Runs openssl req -x509 for a P-256 EC key without a passphrase (-nodes), valid two days; on
// failure the result keeps its null certificate and key.
TestCertificate makeSelfSignedCertificate(const QString& dir, const QString& stem, const QString& commonName,
                                          const QString& altName, QString* error) {
  const QString certPath = dir + QLatin1Char('/') + stem + QStringLiteral(".crt");
  const QString keyPath = dir + QLatin1Char('/') + stem + QStringLiteral(".key");
  QProcess openssl;
  // Merged channels make readAll on failure return openssl's error text together with its normal
  // output.
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start(QStringLiteral("/usr/bin/openssl"),
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-days", "2", "-subj", "/CN=" + commonName, "-addext", "subjectAltName=" + altName,
                 "-keyout", keyPath, "-out", certPath});
  TestCertificate result;
  // A time-out after 60 s, a crash and a non-zero exit all count as failure.
  if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
      openssl.exitCode() != 0) {
    if (error) *error = QString::fromLocal8Bit(openssl.readAll());
    return result;
  }
  QFile cert(certPath);
  QFile key(keyPath);
  if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("openssl wrote no certificate");
    return result;
  }
  result.certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
  result.key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
  // The result is returned even when one PEM is unreadable, so callers test certificate.isNull()
  // rather than the error string.
  if (error && (result.certificate.isNull() || result.key.isNull()))
    *error = QStringLiteral("unreadable PEM");
  return result;
}

HttpsTestServer::HttpsTestServer(const TestCertificate& identity, QObject* parent)
    : QTcpServer(parent), identity_(identity) {}

// Port 0 lets the system choose; serverPort() then reports it, and hostAndPort and url embed it.
bool HttpsTestServer::start() { return listen(QHostAddress::LocalHost, 0); }

QString HttpsTestServer::hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }

QUrl HttpsTestServer::url(const QString& path) const {
  return QUrl(QStringLiteral("https://%1%2").arg(hostAndPort(), path));
}

// insert replaces any earlier answer for the same path.
void HttpsTestServer::setAnswer(const QString& path, const Answer& answer) { answers_.insert(path, answer); }

HttpsTestServer::Answer HttpsTestServer::json(const QByteArray& body) {
  Answer answer;
  answer.body = body;
  answer.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  return answer;
}

HttpsTestServer::Answer HttpsTestServer::redirect(const QByteArray& location) {
  Answer answer;
  answer.status = 302;
  answer.reason = "Found";
  answer.headers.append(qMakePair(QByteArray("Location"), location));
  return answer;
}

void HttpsTestServer::incomingConnection(qintptr descriptor) {
  auto* socket = new QSslSocket(this);
  // A descriptor the socket cannot adopt is dropped without an answer.
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  socket->setLocalCertificate(identity_.certificate);
  socket->setPrivateKey(identity_.key);
  socket->setPeerVerifyMode(QSslSocket::VerifyNone);  // clients bring no certificate
  // Shared with the lambda, the buffer holds partial reads across readyRead calls for this one
  // connection.
  auto buffer = std::make_shared<QByteArray>();
  connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
    buffer->append(socket->readAll());
    // Only the request head is awaited; any body after the blank line is never read.
    const int end = buffer->indexOf("\r\n\r\n");
    if (end < 0) return;
    // For "GET /x HTTP/1.1\r\n..." the split gives ["GET", "/x", "HTTP/1.1"]; value(1) yields
    // "/x", or an empty string when the line has no space.
    const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
    buffer->clear();
    const QString path = QString::fromLatin1(requestLine.value(1));
    // The path is recorded before answering, so stalled answers still count; a failed handshake
    // never reaches readyRead and records nothing.
    requests_ << path;
    answer(socket, path);
  });
  connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  // The handshake starts only after the signals are wired, so no early data is missed.
  socket->startServerEncryption();
}

void HttpsTestServer::answer(QTcpSocket* socket, const QString& path) {
  Answer answer;
  const auto known = answers_.constFind(path);
  if (known != answers_.constEnd()) {
    answer = *known;
  } else {
    answer.status = 404;
    answer.reason = "Not Found";
  }
  // A stalled answer writes nothing and leaves the socket open.
  if (answer.stall) return;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + answer.reason + "\r\n";
  for (const auto& header : answer.headers) head += header.first + ": " + header.second + "\r\n";
  // Without Content-Length the client can find the end of the body only when the connection
  // closes.
  if (answer.sendLength) head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  socket->write(head + answer.body);
  if (!answer.keepOpen) socket->disconnectFromHost();  // after the pending bytes are written
}

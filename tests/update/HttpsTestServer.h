// A small HTTPS server on 127.0.0.1 for the update check's tests and benchmark: TLS
// with a self-signed certificate made by the openssl command, and one canned answer
// per path. It runs on the caller's event loop, like the client it answers.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

struct TestCertificate {
  QSslCertificate certificate;
  QSslKey key;
};

// Makes a self-signed certificate for commonName (with the given subjectAltName)
// and its key in dir, through /usr/bin/openssl. Empty on failure, with the reason.
TestCertificate makeSelfSignedCertificate(const QString& dir, const QString& stem, const QString& commonName,
                                          const QString& altName, QString* error);

class HttpsTestServer : public QTcpServer {
  Q_OBJECT

 public:
  struct Answer {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool stall = false;      // read the request and never answer
    bool sendLength = true;  // without Content-Length the body ends with the connection
    bool keepOpen = false;   // after the body the connection stays open, as if more were coming
  };

  explicit HttpsTestServer(const TestCertificate& identity, QObject* parent = nullptr);

  bool start();  // listens on 127.0.0.1 on a port the system picks
  QString hostAndPort() const;
  QUrl url(const QString& path) const;

  void setAnswer(const QString& path, const Answer& answer);
  static Answer json(const QByteArray& body);
  static Answer redirect(const QByteArray& location);

  // The paths of the HTTP requests that arrived, in order (none when TLS failed).
  QStringList requests() const { return requests_; }
  void clearRequests() { requests_.clear(); }

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  void answer(QTcpSocket* socket, const QString& path);

  TestCertificate identity_;
  QHash<QString, Answer> answers_;
  QStringList requests_;
};

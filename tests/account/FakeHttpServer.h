#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A loopback HTTP/1.1 server that answers each request with the next canned reply (or the
// last one again) and records what it received, so a client's exact requests and its
// handling of unusual answers can be checked.
class FakeHttpServer : public QObject {
  Q_OBJECT
 public:
  struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray extraHeaders = {};  // whole lines, each ending in "\r\n"
  };
  struct Request {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
  };

  FakeHttpServer();
  QUrl url(const QString& path = "/") const;
  void reply(QList<Reply> replies) { replies_ = std::move(replies); }
  const QList<Request>& requests() const { return requests_; }

 private:
  void serve(class QTcpSocket* socket);

  QTcpServer server_;
  QList<Reply> replies_{{200, "{}"}};
  QList<Request> requests_;
};

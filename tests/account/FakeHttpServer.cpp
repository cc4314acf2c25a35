/*
 * Runs a one-shot HTTP responder on a loopback port chosen by the system. Each accepted socket
 * calls serve() whenever bytes arrive. serve() gathers a whole request, records it, writes the
 * next canned reply and closes the connection.
 */
#include "FakeHttpServer.h"

#include <QTcpSocket>

FakeHttpServer::FakeHttpServer() {
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

QUrl FakeHttpServer::url(const QString& path) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void FakeHttpServer::serve(QTcpSocket* socket) {
  // A request can arrive over several readyRead signals, so the bytes seen so far are kept on the
  // socket itself.
  QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
  socket->setProperty("buffered", buffered);
  const qsizetype headerEnd = buffered.indexOf("\r\n\r\n");
  // Headers are incomplete; wait for more data.
  if (headerEnd < 0) return;
  Request request;
  // Splitting on newline and trimming each line removes the carriage returns.
  const QList<QByteArray> lines = buffered.left(headerEnd).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  request.method = first.value(0);
  request.path = first.value(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon > 0) {
      request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                             lines[i].mid(colon + 1).trimmed());
    }
  }
  const qsizetype length = request.headers.value("content-length", "0").toLongLong();
  // Waits for the full body. For example, with headers ending at 100 and a length of 29, at least
  // 133 bytes are needed.
  if (buffered.size() < headerEnd + 4 + length) return;
  request.body = buffered.mid(headerEnd + 4, length);
  requests_.append(request);

  // With more than one reply queued, each request consumes the first. The last reply is then
  // reused for every later request.
  const Reply reply = replies_.size() > 1 ? replies_.takeFirst() : replies_.first();
  socket->write(
      "HTTP/1.1 " + QByteArray::number(reply.status) + " Canned\r\n" + reply.extraHeaders +
      "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
      "\r\nConnection: close\r\n\r\n" + reply.body);
  // Each connection carries one request and one answer, matching the Connection: close header.
  socket->disconnectFromHost();
}

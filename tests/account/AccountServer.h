#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

// The real murmelo-accountd in development mode on a free loopback port, with its database
// in a folder the test owns. Sign-in codes are read from its log.
class AccountServer {
 public:
  AccountServer(QString databasePath, QStringList extraArguments = {});
  ~AccountServer();
  AccountServer(const AccountServer&) = delete;
  AccountServer& operator=(const AccountServer&) = delete;

  bool start();  // false when it did not come up; see log()
  void stop();
  const QUrl& url() const { return url_; }
  // The latest code sent to `email`, waiting for its log line if need be; empty if none.
  QString codeFor(const QString& email);
  QString log() const { return log_; }

 private:
  void readLog();

  QString databasePath_;
  QStringList extraArguments_;
  QProcess process_;
  QString log_;
  QUrl url_;
};

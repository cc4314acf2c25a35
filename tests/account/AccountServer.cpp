#include "AccountServer.h"

#include <QRegularExpression>
#include <QTest>

AccountServer::AccountServer(QString databasePath, QStringList extraArguments)
    : databasePath_(std::move(databasePath)), extraArguments_(std::move(extraArguments)) {}

AccountServer::~AccountServer() {
  stop();
}

bool AccountServer::start() {
  // A restart comes back at the same address, as a real service does: the client keeps its
  // session token for the server that issued it.
  const QString port = url_.isValid() ? QString::number(url_.port()) : QStringLiteral("0");
  url_.clear();
  log_.clear();  // only this run's lines, so the address read below is the new one
  process_.start(ACCOUNTD_EXECUTABLE, QStringList{"--listen", "127.0.0.1:" + port, "--database",
                                                  databasePath_, "--dev"} +
                                          extraArguments_);
  if (!process_.waitForStarted(10'000)) return false;
  // "Murmelo: account service — listening on http://127.0.0.1:PORT in development mode..."
  static const QRegularExpression listening("listening on (http://\\S+)");
  (void)QTest::qWaitFor(
      [&] {
        readLog();
        const auto match = listening.match(log_);
        if (match.hasMatch()) url_ = QUrl(match.captured(1));
        return url_.isValid() || process_.state() == QProcess::NotRunning;
      },
      10'000);
  return url_.isValid();
}

void AccountServer::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5'000)) process_.kill();
  process_.waitForFinished(5'000);
  readLog();
}

void AccountServer::readLog() {
  log_ += QString::fromUtf8(process_.readAllStandardError());
}

// The development log line is "Murmelo: sign-in code — 123456 for alice@example.com".
QString AccountServer::codeFor(const QString& email) {
  const QRegularExpression line(
      "sign-in code — (\\d{6}) for " + QRegularExpression::escape(email) + "$",
      QRegularExpression::MultilineOption);
  QString code;
  (void)QTest::qWaitFor(
      [&] {
        readLog();
        auto matches = line.globalMatch(log_);
        while (matches.hasNext()) code = matches.next().captured(1);
        return !code.isEmpty();
      },
      5'000);
  return code;
}

#pragma once

#include "account/AuthState.h"
#include "core/PreferenceKeys.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace murmelo {

class Preferences;
class SecretStore;

// Signs the user in with a one-time code sent by e-mail, keeps the session across runs
// (token in the secret store, user cached in the preferences) and signs out.
//
// Main thread only. The asynchronous operations never fail to the caller: their outcome is
// the new `state`, `lastError` and `isWorking`; the optional `done` runs once it is applied.
// A bearer token or a code is only ever sent over HTTPS or to a loopback address.
class AuthService : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void()>;

  // What the verify request tells the server about this client.
  struct ClientInfo {
    QString appVersion;     // "?" when the application has none
    QString systemVersion;  // major.minor.patch
    QString locale;         // for example en_US
    static ClientInfo current();
  };

  static constexpr char keychainService[] = "app.murmelo.auth.sessionToken";
  static constexpr const char* cachedUserKey = keys::authCachedUser;
  // Used when `mu.auth.baseURL` is absent or not a usable URL.
  static constexpr char defaultBaseURL[] = "https://account.murmelo.app/";

  AuthService(Preferences& preferences, SecretStore& secrets, QObject* parent = nullptr);

  const AuthState& state() const { return state_; }
  const std::optional<QString>& lastError() const { return lastError_; }
  bool isWorking() const { return isWorking_; }
  // The sign-in form sets these directly when the user chooses another address.
  void setState(const AuthState& state);
  void setLastError(const std::optional<QString>& message);

  void setClientInfo(ClientInfo info) { clientInfo_ = std::move(info); }

  // Signs in from the stored token, its recorded issuer and the cached user, without any
  // network call.
  void restoreSession();
  std::optional<QString> readToken() const;
  // Re-validates the stored session with the server when a token is stored.
  void checkSession(Done done = {});
  void refresh(const QString& token, Done done = {});
  void requestCode(const QString& email, Done done = {});
  void verify(const QString& code, Done done = {});
  void signOut(Done done = {});

  // `mu.auth.baseURL` when it holds an absolute URL, otherwise `defaultBaseURL`.
  QUrl baseURL() const;
  // Where the stored token is sent: the server that issued it, whatever `mu.auth.baseURL`
  // says now, so a changed setting cannot carry the token to another server. Nothing when no
  // issuer was recorded (a token kept by an older version): such a token is sent nowhere and
  // the session ends locally.
  std::optional<QUrl> tokenServer() const;

  // Trimmed and lower-cased.
  static QString normalizedEmail(const QString& email);
  static bool isValidEmail(const QString& normalized);
  // Only the characters of `code` that are numbers.
  static QString codeDigits(const QString& code);

 signals:
  void stateChanged(const murmelo::AuthState& state);
  void lastErrorChanged(const std::optional<QString>& message);
  void isWorkingChanged(bool isWorking);

 private:
  struct Response {
    enum class Kind { http, notHttp, networkFailure };
    Kind kind = Kind::networkFailure;
    int status = 0;
    QByteArray body;
  };
  using Handler = std::function<void(const Response&)>;

  void send(const QUrl& server, const QByteArray& method, const QString& endpoint,
            const QByteArray& jsonBody, const QString& token, Handler handler);
  QByteArray verifyBody(const QString& email, const QString& digits) const;
  void signedIn(const QUrl& issuer, const QString& token, const AuthUser& user);
  void clearSession();
  void forgetUnboundToken();
  void setWorking(bool working);

  Preferences& preferences_;
  SecretStore& secrets_;
  QNetworkAccessManager* network_;
  ClientInfo clientInfo_ = ClientInfo::current();
  AuthState state_;
  std::optional<QString> lastError_;
  bool isWorking_ = false;
};

}  // namespace murmelo

/*
 * Drives the client side of email-code sign-in. requestCode posts the address, and verify posts
 * the code for the address held in the codeSent state. A returned token goes to the secret store,
 * and the user and the issuing server go to preferences. Later calls send the token only to that
 * recorded issuer, never to whatever the base URL has become. Every request passes through send,
 * which refuses anything but HTTPS or loopback HTTP and answers each callback with a Response from
 * the event loop. The state, last error and working flag change here through setters that emit
 * only on a real change.
 */
#include "account/AuthService.h"

#include "core/Log.h"
#include "core/Preferences.h"
#include "platform/secrets/SecretStore.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QVersionNumber>

namespace murmelo {
namespace {

// Applied with setTransferTimeout: a reply with no data moving for this long is aborted and
// reaches its handler without an HTTP status.
constexpr int requestTimeoutMs = 60'000;
// Must match the digit count named in text::incompleteCode.
constexpr int codeLength = 6;

namespace text {
constexpr char invalidEmail[] = "Enter a valid email address.";
constexpr char incompleteCode[] = "Enter the full 6-digit code.";
constexpr char sendFailed[] = "Couldn't send the code. Try again.";
constexpr char codeMismatch[] = "That code didn't match.";
constexpr char unexpectedResponse[] = "Unexpected server response.";
constexpr char requestOffline[] = "No connection — check your internet and retry.";
// Also shown when a 200 answer to verify lacks a string token or a readable user.
constexpr char verifyOffline[] = "No connection — please retry.";
constexpr char noSecretStore[] =
    "Couldn't keep you signed in: no keyring (Secret Service) is available.";
}  // namespace text

// The "error" string of an error body, when the body is an object that has one.
std::optional<QString> serverMessage(const QByteArray& body) {
  // Bytes that are not JSON, or not an object, give an empty object. So a missing or non-string
  // "error" leads the caller to use its own text.
  const QJsonValue error = QJsonDocument::fromJson(body).object().value("error");
  if (!error.isString()) return std::nullopt;
  return error.toString();
}

bool isLoopbackHost(const QString& host) {
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Tokens and codes travel only where nobody else can read them.
bool isSafeTransport(const QUrl& url) {
  if (url.scheme() == "https") return true;
  return url.scheme() == "http" && isLoopbackHost(url.host());
}

QUrl endpointURL(QUrl base, const QString& endpoint) {
  QString path = base.path();
  if (!path.endsWith('/')) path += '/';
  base.setPath(path + endpoint);
  return base;
}

}  // namespace

AuthService::ClientInfo AuthService::ClientInfo::current() {
  const QString version = QCoreApplication::applicationVersion();
  // Padded to three parts: "14" becomes 14.0.0 and "22.04" becomes 22.4.0. An unreadable version
  // gives 0.0.0, and an empty application version is sent as "?".
  QList<int> parts = QVersionNumber::fromString(QSysInfo::productVersion()).segments();
  while (parts.size() < 3) parts.append(0);
  return ClientInfo{version.isEmpty() ? QStringLiteral("?") : version,
                    QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]),
                    QLocale::system().name()};
}

AuthService::AuthService(Preferences& preferences, SecretStore& secrets, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      secrets_(secrets),
      network_(new QNetworkAccessManager(this)) {}

void AuthService::setState(const AuthState& state) {
  // Emitting only on a change keeps repeated values from triggering listeners again.
  if (state == state_) return;
  state_ = state;
  emit stateChanged(state_);
}

void AuthService::setLastError(const std::optional<QString>& message) {
  if (message == lastError_) return;
  lastError_ = message;
  emit lastErrorChanged(lastError_);
}

void AuthService::setWorking(bool working) {
  if (working == isWorking_) return;
  isWorking_ = working;
  emit isWorkingChanged(isWorking_);
}

QUrl AuthService::baseURL() const {
  if (const auto configured = preferences_.stringValue(keys::authBaseURL)) {
    // StrictMode rejects malformed text instead of repairing it. A relative or host-less value
    // falls back to defaultBaseURL and logs on every call.
    const QUrl url(*configured, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) return url;
    log("account base URL ignored", "\"" + *configured + "\" is not an absolute URL");
  }
  return QUrl(QString::fromLatin1(defaultBaseURL));
}

std::optional<QUrl> AuthService::tokenServer() const {
  if (const auto issuer = preferences_.stringValue(keys::authTokenServer)) {
    const QUrl url(*issuer, QUrl::StrictMode);
    // No fallback: with no recorded or readable issuer, callers treat the token as unbound and
    // never send it.
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) return url;
  }
  return std::nullopt;
}

QString AuthService::normalizedEmail(const QString& email) {
  return email.trimmed().toLower();
}

bool AuthService::isValidEmail(const QString& normalized) {
  // Loose: any text holding both an '@' and a '.' anywhere passes, for example "a.b@c".
  return normalized.contains('@') && normalized.contains('.');
}

QString AuthService::codeDigits(const QString& code) {
  QString digits;
  // Walks UCS-4 code points and keeps only numbers, so "123 456" and "123-456" both become
  // "123456".
  for (const char32_t c : code.toUcs4()) {
    if (QChar::isNumber(c)) digits += QString::fromUcs4(&c, 1);
  }
  return digits;
}

std::optional<QString> AuthService::readToken() const {
  return secrets_.read(QString::fromLatin1(keychainService));
}

void AuthService::restoreSession() {
  const std::optional<QString> token = readToken();
  // Works offline: it signs in from the cache only when a token, a recorded issuer and a readable
  // cached user all exist. Otherwise it leaves the state untouched.
  if (!token || !tokenServer()) return;
  const auto cached = preferences_.dataValue(QString::fromLatin1(cachedUserKey));
  if (!cached) return;
  if (const auto user = AuthUser::fromJsonBytes(*cached)) setState(AuthState::signedIn(*user));
}

void AuthService::checkSession(Done done) {
  if (const auto token = readToken()) {
    refresh(*token, std::move(done));
  } else if (done) {
    done();
  }
}

void AuthService::refresh(const QString& token, Done done) {
  const std::optional<QUrl> issuer = tokenServer();
  if (!issuer) {
    // A token with no recorded issuer is dropped rather than sent anywhere.
    forgetUnboundToken();
    if (done) done();
    return;
  }
  send(*issuer, "GET", "me", {}, token, [this, done](const Response& response) {
    if (response.kind == Response::Kind::http && response.status == 200) {
      const auto user = AuthUser::fromJson(QJsonDocument::fromJson(response.body)["user"]);
      // A 200 whose user cannot be read changes nothing; only a 401 ends the session.
      if (user) {
        preferences_.set(QString::fromLatin1(cachedUserKey), user->toJsonBytes());
        setState(AuthState::signedIn(*user));
      }
    } else if (response.kind == Response::Kind::http && response.status == 401) {
      clearSession();
    }
    // Anything else (offline, a server error) keeps the cached session: offline use works.
    if (done) done();
  });
}

void AuthService::requestCode(const QString& email, Done done) {
  setLastError(std::nullopt);
  const QString normalized = normalizedEmail(email);
  // An invalid address is answered at once, without a request, and done runs before this returns.
  if (!isValidEmail(normalized)) {
    setLastError(QString::fromUtf8(text::invalidEmail));
    if (done) done();
    return;
  }
  setWorking(true);
  const QByteArray body =
      QJsonDocument(QJsonObject{{"email", normalized}}).toJson(QJsonDocument::Compact);
  // Goes to the current base URL with no token.
  send(baseURL(), "POST", "auth/request", body, {},
       [this, normalized, done](const Response& response) {
         switch (response.kind) {
           case Response::Kind::http:
             if (response.status == 200) {
               // verify later reads this address back from the state.
               setState(AuthState::codeSent(normalized));
             } else {
               // The server's own "error" text wins over the generic message.
               setLastError(
                   serverMessage(response.body).value_or(QString::fromUtf8(text::sendFailed)));
             }
             break;
           case Response::Kind::notHttp:
             setLastError(QString::fromUtf8(text::unexpectedResponse));
             break;
           case Response::Kind::networkFailure:
             setLastError(QString::fromUtf8(text::requestOffline));
             break;
         }
         setWorking(false);
         if (done) done();
       });
}

QByteArray AuthService::verifyBody(const QString& email, const QString& digits) const {
  return QJsonDocument(QJsonObject{{"email", email},
                                   {"code", digits},
                                   {"appVersion", clientInfo_.appVersion},
                                   {"macOS", clientInfo_.systemVersion},
                                   {"locale", clientInfo_.locale}})
      .toJson(QJsonDocument::Compact);
}

void AuthService::verify(const QString& code, Done done) {
  setLastError(std::nullopt);
  const std::optional<QString> email = state_.codeSentEmail();
  const QString digits = codeDigits(code);
  // No pending address returns silently; a wrong digit count sets an error. Example: "12 345"
  // yields 5 digits, shows incompleteCode and sends nothing.
  if (email && digits.size() != codeLength) {
    setLastError(QString::fromUtf8(text::incompleteCode));
  }
  if (!email || digits.size() != codeLength) {
    if (done) done();
    return;
  }
  setWorking(true);
  // Captured now, so the token is recorded against the server that issued it even if the base URL
  // preference changes before the reply.
  const QUrl server = baseURL();
  send(server, "POST", "auth/verify", verifyBody(*email, digits), {},
       [this, server, done](const Response& response) {
         switch (response.kind) {
           case Response::Kind::http:
             if (response.status == 200) {
               const QJsonObject body = QJsonDocument::fromJson(response.body).object();
               const QJsonValue token = body.value("token");
               const auto user = AuthUser::fromJson(body.value("user"));
               if (token.isString() && user) {
                 signedIn(server, token.toString(), *user);
               } else {
                 setLastError(QString::fromUtf8(text::verifyOffline));
               }
             } else {
               setLastError(
                   serverMessage(response.body).value_or(QString::fromUtf8(text::codeMismatch)));
             }
             break;
           case Response::Kind::notHttp:
             setLastError(QString::fromUtf8(text::unexpectedResponse));
             break;
           case Response::Kind::networkFailure:
             setLastError(QString::fromUtf8(text::verifyOffline));
             break;
         }
         setWorking(false);
         if (done) done();
       });
}

// A token that cannot be kept safely is not kept at all: it is never written anywhere in the
// clear. The server is told to forget it and the user stays signed out.
void AuthService::signedIn(const QUrl& issuer, const QString& token, const AuthUser& user) {
  // On failure the token is sent back to its issuer for sign-out, whose answer is ignored, and
  // nothing is stored.
  if (!secrets_.save(QString::fromLatin1(keychainService), token)) {
    log("sign-in not kept", "the session token could not be stored in the Secret Service");
    send(issuer, "POST", "auth/signout", {}, token, [](const Response&) {});
    setLastError(QString::fromUtf8(text::noSecretStore));
    return;
  }
  // The issuer is recorded before the state changes, so anything reacting to signedIn already
  // finds it.
  preferences_.set(QString::fromLatin1(keys::authTokenServer), issuer.toString());
  preferences_.set(QString::fromLatin1(cachedUserKey), user.toJsonBytes());
  setState(AuthState::signedIn(user));
}

void AuthService::signOut(Done done) {
  // With both a token and an issuer, local data is cleared only when the server answers, whatever
  // the answer. Without a token, local data is cleared at once.
  const std::optional<QString> token = readToken();
  const std::optional<QUrl> issuer = tokenServer();
  if (!token || !issuer) {
    if (token) {
      forgetUnboundToken();
    } else {
      clearSession();
    }
    if (done) done();
    return;
  }
  send(*issuer, "POST", "auth/signout", {}, *token, [this, done](const Response&) {
    clearSession();
    if (done) done();
  });
}

// Whichever server issued the token is unknown, and the base URL may have changed since:
// sending it anywhere could hand it to a server that never saw it.
void AuthService::forgetUnboundToken() {
  log("account token not sent", "no server is recorded as its issuer; signed out");
  clearSession();
}

void AuthService::clearSession() {
  // The state changes last, so listeners already see the storage emptied.
  secrets_.remove(QString::fromLatin1(keychainService));
  preferences_.remove(QString::fromLatin1(cachedUserKey));
  preferences_.remove(QString::fromLatin1(keys::authTokenServer));
  setState(AuthState::signedOut());
}

void AuthService::send(const QUrl& server, const QByteArray& method, const QString& endpoint,
                       const QByteArray& jsonBody, const QString& token, Handler handler) {
  const QUrl url = endpointURL(server, endpoint);
  // A refused request reaches its handler as a default Response, never as an HTTP answer.
  if (!isSafeTransport(url)) {
    log("account request refused",
        url.toDisplayString() + " is neither HTTPS nor a loopback address");
    // Answered from the event loop like any request, never from inside the caller.
    QMetaObject::invokeMethod(
        this, [handler] { handler(Response{}); }, Qt::QueuedConnection);
    return;
  }
  QNetworkRequest request(url);
  request.setTransferTimeout(requestTimeoutMs);
  // A redirect would carry the bearer token to wherever it points.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  // An empty token sends no Authorization header, as for requestCode and verify.
  if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  // A null body, the {} passed for GET and sign-out, sends no content and no Content-Type.
  if (!jsonBody.isNull()) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  }
  QNetworkReply* reply = jsonBody.isNull() ? network_->sendCustomRequest(request, method)
                                           : network_->sendCustomRequest(request, method, jsonBody);
  // The reply is released through deleteLater, since deleting it inside its own finished signal is
  // not allowed. The context object this drops the connection if the service is destroyed first.
  connect(reply, &QNetworkReply::finished, this, [reply, handler = std::move(handler)] {
    reply->deleteLater();
    Response response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any status counts as http, 3xx included, because redirects are not followed, so callers see
    // it as a non-200 answer. A reply with no status and no error is notHttp; one with an error
    // keeps the default Response.
    if (status.isValid()) {
      response = Response{Response::Kind::http, status.toInt(), reply->readAll()};
    } else if (reply->error() == QNetworkReply::NoError) {
      response.kind = Response::Kind::notHttp;
    }
    handler(response);
  });
}

}  // namespace murmelo

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace murmelo {

// The signed-in account as the account service describes it.
struct AuthUser {
  QString id;
  QString email;
  double createdAt = 0;  // as the server sent it, passed through unchanged

  // {"id": string, "email": string, "createdAt": number}; other keys are ignored and a
  // missing or mistyped field makes the whole user undecodable.
  static std::optional<AuthUser> fromJson(const QJsonValue& value);
  static std::optional<AuthUser> fromJsonBytes(const QByteArray& bytes);
  QJsonObject toJson() const;
  QByteArray toJsonBytes() const;  // compact

  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

}  // namespace murmelo

/*
 * Converts an account user to and from JSON; the byte forms wrap the object forms, so bytes are
 * parsed first and then pass the same field checks.
 */
#include "account/AuthUser.h"

#include <QJsonDocument>

namespace murmelo {

std::optional<AuthUser> AuthUser::fromJson(const QJsonValue& value) {
  const QJsonObject object = value.toObject();
  const QJsonValue id = object.value("id");
  const QJsonValue email = object.value("email");
  const QJsonValue createdAt = object.value("createdAt");
  if (!id.isString() || !email.isString() || !createdAt.isDouble()) return std::nullopt;
  return AuthUser{id.toString(), email.toString(), createdAt.toDouble()};
}

std::optional<AuthUser> AuthUser::fromJsonBytes(const QByteArray& bytes) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  // A top-level array parses without error, but object() then yields an empty object, which
  // fromJson rejects for its missing id.
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  return fromJson(document.object());
}

QJsonObject AuthUser::toJson() const {
  return QJsonObject{{"id", id}, {"email", email}, {"createdAt", createdAt}};
}

QByteArray AuthUser::toJsonBytes() const {
  return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

}  // namespace murmelo

/*
 * Turns a check into a JSON object, spelling its verdict as a name.
 */
#include "diagnostics/DoctorCheck.h"

#include <QJsonArray>

namespace murmelo {

QString verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::ok:
      return QStringLiteral("OK");
    case Verdict::warn:
      return QStringLiteral("WARN");
    case Verdict::fail:
      return QStringLiteral("FAIL");
  }
  // Reached only for a value outside the three enumerators, giving an empty name.
  return {};
}

QJsonObject DoctorCheck::toJson() const {
  QJsonObject object{
      {"id", id}, {"name", name}, {"verdict", verdictName(verdict)}, {"detail", detail}};
  // Empty fields are left out, so an OK check has no "fix" key.
  if (!fix.isEmpty()) object.insert("fix", fix);
  if (!passedOver.isEmpty()) object.insert("passedOver", QJsonArray::fromStringList(passedOver));
  return object;
}

}  // namespace murmelo

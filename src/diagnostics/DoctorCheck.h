#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace murmelo {

enum class Verdict { ok, warn, fail };

// "OK", "WARN" or "FAIL".
QString verdictName(Verdict verdict);

// One line of the doctor's answer: what was checked, how it stands, what was found and, when
// it is not OK, the one thing to do about it. A FAIL means dictation cannot work until fixed.
struct DoctorCheck {
  QString id;  // stable, for scripts: "session", "keys", "paste"...
  QString name;
  Verdict verdict = Verdict::ok;
  QString detail;
  QString fix;
  // Ways of doing this that were preferred but passed over, each with the reason.
  QStringList passedOver;

  QJsonObject toJson() const;
  friend bool operator==(const DoctorCheck&, const DoctorCheck&) = default;
};

}  // namespace murmelo

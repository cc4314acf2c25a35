/*
 * Finds and reads the JSON list of component licences. defaultFilePath prefers a licenses.json
 * beside the executable and falls back to the installed share path. load turns the file's
 * top-level array into entries.
 */
#include "settings/ComponentLicenses.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace murmelo {

QString ComponentLicenses::defaultFilePath() {
  const QString dir = QCoreApplication::applicationDirPath();
  const QString beside = dir + QStringLiteral("/licenses.json");
  if (QFileInfo::exists(beside)) return beside;
  // Returned without checking that it exists; load then gives an empty list if it is missing.
  return dir + QStringLiteral("/../share/murmelo/licenses.json");
}

std::vector<ComponentLicense> ComponentLicenses::load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // Malformed JSON, or a top-level object instead of an array, leaves array() empty, so load
  // returns no entries rather than failing.
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  std::vector<ComponentLicense> entries;
  for (const QJsonValue& value : document.array()) {
    const QJsonObject entry = value.toObject();
    const QString name = entry.value(QStringLiteral("name")).toString();
    // Entries without a name are skipped; a missing license or url becomes an empty string.
    if (name.isEmpty()) continue;
    entries.push_back({name, entry.value(QStringLiteral("license")).toString(),
                       entry.value(QStringLiteral("url")).toString()});
  }
  return entries;
}

}  // namespace murmelo

/*
 * Lists the model folders under a models folder with readable names and sizes. folderBytes walks a
 * folder recursively and sums the regular files in it. installedModels builds one entry per
 * subfolder, truncating bytes to whole megabytes (954,999,999 bytes gives 954), and stable-sorts
 * by size. displayName uses the catalogue's name when there is one, and otherwise rewrites the
 * identifier.
 */
#include "transcription/InstalledModels.h"

#include "transcription/ModelVariant.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

namespace murmelo {
namespace {

qint64 folderBytes(const QString& path) {
  qint64 total = 0;
  // NoSymLinks keeps linked files from being counted; Hidden and System add dotfiles and system
  // files.
  QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    // Only regular files count; a file that vanished or cannot be read is left out.
    if (info.isFile() && !info.isSymLink() && info.exists()) total += info.size();
  }
  return total;
}

}  // namespace

std::vector<InstalledModel> installedModels(const QString& modelsFolder) {
  const QDir dir(modelsFolder);
  // Listing only subdirectories skips loose files. A missing folder lists nothing, so the result
  // is empty.
  const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  std::vector<InstalledModel> models;
  for (const QFileInfo& entry : entries) {
    const QString id = entry.fileName();
    models.push_back({id, displayName(id), folderBytes(entry.filePath()) / 1'000'000});
  }
  std::stable_sort(models.begin(), models.end(),
                   [](const auto& a, const auto& b) { return a.sizeMB < b.sizeMB; });
  return models;
}

QString displayName(const QString& id) {
  if (const ModelVariant* variant = findModelVariant(id); variant && variant->name) {
    return QString::fromUtf8(variant->name);
  }
  QString name = id;
  // Worked example: "openai_whisper-large-v3_turbo" becomes "large-v3 Turbo", then "large v3
  // Turbo", and finally "Whisper Large V3 Turbo".
  name.replace(QStringLiteral("openai_whisper-"), QString())
      .replace(QStringLiteral("_954MB"), QString())
      .replace(QStringLiteral("_turbo"), QStringLiteral(" Turbo"))
      .replace(QStringLiteral("-v3"), QStringLiteral(" v3"))
      .replace(QStringLiteral(".en"), QStringLiteral(" (EN)"))
      .replace(QStringLiteral("-"), QStringLiteral(" "));
  // SkipEmptyParts drops the empty pieces left by doubled spaces, so front() is never called on an
  // empty string.
  QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (QString& piece : pieces) {
    if (piece.front().isLetter()) piece.front() = piece.front().toUpper();
  }
  return QStringLiteral("Whisper ") + pieces.join(QLatin1Char(' '));
}

}  // namespace murmelo

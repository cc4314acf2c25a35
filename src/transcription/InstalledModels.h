#pragma once

#include <QString>
#include <vector>

namespace murmelo {

// One variant folder found in the models folder.
struct InstalledModel {
  QString id;         // the folder name, which is the variant identifier
  QString name;       // displayName(id)
  qint64 sizeMB = 0;  // all regular files inside, any depth, in whole decimal megabytes

  friend bool operator==(const InstalledModel&, const InstalledModel&) = default;
};

// The variant folders under `modelsFolder`, smallest first (equal sizes keep the folder's
// listing order). A missing or unreadable folder gives an empty list.
std::vector<InstalledModel> installedModels(const QString& modelsFolder);

// The readable name of a variant identifier: the catalogue's name where it gives one
// ("Parakeet 110M (EN)"), else made from the identifier: "openai_whisper-base.en" →
// "Whisper Base (EN)".
QString displayName(const QString& id);

}  // namespace murmelo

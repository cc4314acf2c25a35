#pragma once

#include <QString>
#include <optional>

namespace murmelo {

// The history store as a dictation adds to it.
class DictationHistory {
 public:
  struct Entry {
    QString text;
    QString audioPath;
    double durationSeconds = 0;
    QString modelName;
    std::optional<QString> appBundleID;
    std::optional<QString> appName;
  };

  virtual ~DictationHistory() = default;

  // Saves a new record (fresh id, the current time) for the entry; returns why it failed.
  virtual std::optional<QString> save(const Entry& entry) = 0;
};

}  // namespace murmelo

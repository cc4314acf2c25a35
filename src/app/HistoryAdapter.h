#pragma once

#include "dictation/DictationHistory.h"

namespace murmelo {

class HistoryStore;

// The history store as the dictation controller adds to it.
class HistoryAdapter : public DictationHistory {
 public:
  explicit HistoryAdapter(HistoryStore& store) : store_(store) {}

  Begun begin(const Entry& entry) override;
  std::optional<QString> finish(const QString& id, const QString& text,
                                const QString& modelName) override;
  void remove(const QString& id) override;

 private:
  HistoryStore& store_;
};

}  // namespace murmelo

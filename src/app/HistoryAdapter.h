#pragma once

#include "core/DictationHistory.h"

namespace murmelo {

class Persistence;

// The history store as the dictation controller adds to it.
class HistoryAdapter : public DictationHistory {
 public:
  explicit HistoryAdapter(Persistence& store) : store_(store) {}

  std::optional<QString> save(const Entry& entry) override;

 private:
  Persistence& store_;
};

}  // namespace murmelo

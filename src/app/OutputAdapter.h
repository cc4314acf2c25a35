#pragma once

#include "dictation/DictationOutput.h"

namespace murmelo {

class PasteService;
class Preferences;

// The clean-up and the paste service as the dictation controller uses them.
class OutputAdapter : public DictationOutput {
 public:
  OutputAdapter(Preferences& preferences, PasteService& paste)
      : preferences_(preferences), paste_(paste) {}

  QString clean(const QString& raw) override;
  void prepare() override;
  FrontApplication frontApplication() override;
  std::optional<PasteFailure> paste(const QString& text) override;

 private:
  Preferences& preferences_;
  PasteService& paste_;
};

}  // namespace murmelo

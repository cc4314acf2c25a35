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
  FrontApplication frontApplication() override;
  void paste(const QString& text, std::function<void(const Pasted&)> done) override;

 private:
  Preferences& preferences_;
  PasteService& paste_;
};

}  // namespace murmelo

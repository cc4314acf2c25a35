#pragma once

#include "platform/clipboard/PastePlatform.h"
#include "platform/clipboard/UinputKeyboard.h"

class QProcess;

namespace murmelo {

// Wayland gives no client a say over other clients' input, so the clipboard goes through
// the wl-clipboard tools (wl-copy, wl-paste) and the chord through a uinput keyboard. The
// front application cannot be told; terminals therefore get Ctrl+V like everything else.
// Restoring puts back one type only (plain text when there was some): wl-copy offers one.
class WaylandPastePlatform final : public PastePlatform {
  Q_OBJECT
 public:
  explicit WaylandPastePlatform(QObject* parent = nullptr);
  ~WaylandPastePlatform() override;

  PasteboardSnapshot snapshot() override;
  std::optional<PasteError> setTransientText(const QString& text) override;
  bool holdsClipboard() const override;
  void restore(const PasteboardSnapshot& snapshot) override;
  std::optional<PasteError> sendPasteChord(PasteChord chord) override;
  FrontApplication frontApplication() override { return {}; }
  bool keepServingAfterExit() override;

 private:
  void stopTransient();

  UinputKeyboard keyboard_;
  QProcess* transient_ = nullptr;  // wl-copy serving the text once, then exiting
  QString transientText_;
};

}  // namespace murmelo

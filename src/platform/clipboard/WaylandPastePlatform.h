#pragma once

#include "platform/clipboard/PastePlatform.h"
#include "platform/clipboard/UinputKeyboard.h"

#include <QByteArray>
#include <QTimer>

namespace murmelo {

// Wayland gives no client a say over other clients' input, so the clipboard goes through
// the wl-clipboard tools (wl-copy, wl-paste) and the chord through a uinput keyboard, or,
// where /dev/uinput is not writable, through wtype and the compositor's virtual-keyboard
// protocol. The front application cannot be told; terminals therefore get Ctrl+V like
// everything else.
// Restoring puts back one type only (plain text when there was some): wl-copy offers one.
class WaylandPastePlatform final : public PastePlatform {
  Q_OBJECT
 public:
  explicit WaylandPastePlatform(QObject* parent = nullptr);

  PasteboardSnapshot snapshot() override;
  std::optional<PasteError> setTransientText(const QString& text) override;
  bool holdsClipboard() const override;
  bool restore(const PasteboardSnapshot& snapshot) override;
  std::optional<PasteError> sendPasteChord(PasteChord chord) override;
  FrontApplication frontApplication() override { return {}; }
  // wl-copy serves from a background process of its own already.
  bool keepServingAfterExit() override { return false; }

 private:
  void watchTransient();

  UinputKeyboard keyboard_;
  // The transient text is offered once: after the target's read the clipboard is empty.
  // It is offered under a type made for this one paste beside the usual text types (wl-copy
  // adds those for any text/ type), so while that type is on offer the clipboard is ours:
  // another client's copy, of the same text and types or not, lacks it. Empty when nothing
  // transient is pending.
  QString transientMarker_;
  QString transientText_;
  QTimer watch_;
};

}  // namespace murmelo

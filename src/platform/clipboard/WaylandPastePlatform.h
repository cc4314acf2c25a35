#pragma once

#include "platform/clipboard/PastePlatform.h"
#include "platform/clipboard/SnapshotReader.h"
#include "platform/clipboard/UinputKeyboard.h"
#include "platform/clipboard/WaylandDataControl.h"

#include <QByteArray>
#include <QTimer>
#include <memory>

namespace murmelo {

// Wayland gives no client a say over other clients' input, so the chord goes through a
// uinput keyboard or, where /dev/uinput is not writable, through wtype and the compositor's
// virtual-keyboard protocol. The front application cannot be told; terminals therefore get
// Ctrl+V like everything else.
//
// The clipboard goes through the compositor's clipboard-control interface where it has one
// (wlroots compositors, KWin): the transient text is served to every reader, clipboard
// managers included, until the restore; it is marked as transient for them; the restore
// puts back every type and happens only while the clipboard is still ours. Elsewhere the
// wl-clipboard tools stand in: the text is offered for one read, and the restore puts back
// one type (plain text when there was some).
class WaylandPastePlatform final : public PastePlatform {
  Q_OBJECT
 public:
  explicit WaylandPastePlatform(QObject* parent = nullptr);
  ~WaylandPastePlatform() override;

  PasteboardSnapshot snapshot() override;
  // Another client's clipboard is read on a reading thread, over a connection of its own.
  void requestSnapshot(QObject* context, std::function<void(PasteboardSnapshot)> done) override;
  std::optional<PasteError> setTransientText(const QString& text) override;
  bool holdsClipboard() const override;
  bool restore(const PasteboardSnapshot& snapshot) override;
  void beforeKeystroke() override;
  std::optional<PasteError> sendPasteChord(PasteChord chord) override;
  FrontApplication frontApplication() override { return {}; }
  // wl-copy serves from a background process of its own already; with the control
  // interface a background copy of this process serves what it still owns.
  bool keepServingAfterExit() override;

  // Whether the compositor's clipboard-control interface serves the clipboard.
  bool controlsClipboard() const { return control_ != nullptr; }

 private:
  void watchTransient();
  void onServed(const QString& type);
  void onTaken();
  std::optional<PasteError> setToolTransientText(const QString& text);
  bool holdsToolClipboard() const;
  bool restoreWithTools(const PasteboardSnapshot& snapshot);

  UinputKeyboard keyboard_;
  std::unique_ptr<WaylandDataControl> control_;
  // With the control interface: the transient text waits for its first read.
  bool awaitingFetch_ = false;
  // With the tools: the transient text is offered once, and after the target's read the
  // clipboard is empty. It is offered under a type made for this one paste beside the usual
  // text types (wl-copy adds those for any text/ type), so while that type is on offer the
  // clipboard is ours: another client's copy, of the same text and types or not, lacks it.
  // Empty when nothing transient is pending.
  QString transientMarker_;
  QString transientText_;
  QTimer watch_;
  SnapshotReader reader_;
};

}  // namespace murmelo

#pragma once

#include "platform/clipboard/PastePlatform.h"
#include "platform/clipboard/SnapshotReader.h"

#include <xcb/xcb.h>

#include <memory>

class QSocketNotifier;

namespace murmelo {

class X11ActiveWindow;
class X11Clipboard;
class X11Keyboard;

// The clipboard, XTest keystrokes and the active window over a connection of our own to the
// X server of $DISPLAY (or `displayName`).
class X11PastePlatform final : public PastePlatform {
  Q_OBJECT
 public:
  explicit X11PastePlatform(const QByteArray& displayName = {}, QObject* parent = nullptr);
  ~X11PastePlatform() override;

  bool isConnected() const { return connection_ != nullptr; }

  PasteboardSnapshot snapshot() override;
  // Another client's clipboard is read over a connection of a reading thread's own.
  void requestSnapshot(QObject* context, std::function<void(PasteboardSnapshot)> done) override;
  std::optional<PasteError> setTransientText(const QString& text) override;
  bool holdsClipboard() const override;
  bool restore(const PasteboardSnapshot& snapshot) override;
  void beforeKeystroke() override;
  std::optional<PasteError> sendPasteChord(PasteChord chord) override;
  FrontApplication frontApplication() override;
  bool keepServingAfterExit() override;

 private:
  // Events libxcb read while waiting for a reply wake no socket notifier: handle them from
  // the event loop right after each call.
  void scheduleDispatch();
  void dispatch();

  QByteArray displayName_;
  xcb_connection_t* connection_ = nullptr;
  std::unique_ptr<X11Clipboard> clipboard_;
  std::unique_ptr<X11Keyboard> keyboard_;
  std::unique_ptr<X11ActiveWindow> activeWindow_;
  QSocketNotifier* notifier_ = nullptr;
  bool dispatchScheduled_ = false;
  // Reads of the transient text are reported only once the keystroke is on its way.
  bool keystrokeSent_ = false;
  SnapshotReader reader_;
};

}  // namespace murmelo

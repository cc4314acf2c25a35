#pragma once

#include "platform/clipboard/FrontApplication.h"
#include "platform/clipboard/PasteError.h"
#include "platform/clipboard/PasteboardSnapshot.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

enum class PasteChord {
  controlV,       // most applications
  controlShiftV,  // terminals, where Ctrl+V is a control character
};

// The desktop's clipboard and synthetic keyboard, as the paste service needs them. One
// implementation per kind of session; tests use an in-memory stand-in.
class PastePlatform : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~PastePlatform() override = default;

  // Every type the clipboard offers now, with its bytes; types that cannot be read are
  // left out.
  virtual PasteboardSnapshot snapshot() = 0;

  // The same, delivered to `done` from the event loop (never from inside this call) while
  // `context` lives. Platforms whose clipboard owners can be slow to answer read them away
  // from the calling thread; this one reads at once and delivers later.
  virtual void requestSnapshot(QObject* context, std::function<void(PasteboardSnapshot)> done);

  // Makes `text` the clipboard's only content, marked as transient so clipboard managers
  // skip it.
  virtual std::optional<PasteError> setTransientText(const QString& text) = 0;

  // True while what was last put on the clipboard from here (transient text or a restored
  // snapshot) is still its content: no other client has taken the clipboard since.
  virtual bool holdsClipboard() const = 0;

  // Puts the snapshot's types back as the clipboard's content; an empty snapshot leaves the
  // clipboard empty. False when the clipboard could not be taken back (another client took
  // it first, or the desktop refused).
  virtual bool restore(const PasteboardSnapshot& snapshot) = 0;

  // Right before the paste keystroke: reads of the transient text so far were not the
  // target's (a clipboard manager reads every new selection at once), so from here on
  // only later reads are reported as `transientTextFetched`.
  virtual void beforeKeystroke() {}

  // How long the caller lets the event loop run between `setTransientText` and the
  // keystroke: a clipboard the compositor copies over asynchronously (XWayland's, which
  // mutter asks this process for before Wayland applications see it) must be served first.
  virtual std::chrono::milliseconds settleBeforeKeystroke() const {
    return std::chrono::milliseconds(0);
  }

  // Sends the chord to the focused window with no other modifier in effect: modifiers still
  // held (the push-to-talk key) are released first.
  virtual std::optional<PasteError> sendPasteChord(PasteChord chord) = 0;

  virtual FrontApplication frontApplication() = 0;

  // For a process about to exit while it owns the clipboard: leaves a background process
  // that keeps offering the content until another client takes the clipboard (on X11 the
  // content lives only as long as its owner). Returns false when nothing needed serving.
  virtual bool keepServingAfterExit() = 0;

 signals:
  // A client has read the transient text after `beforeKeystroke`: the paste target, or a
  // clipboard manager that read late, so a platform may send this more than once.
  void transientTextFetched();
  // Another client took the clipboard from us.
  void clipboardTaken();
};

// The implementation for the current session: Wayland when the session is one, else X11.
std::unique_ptr<PastePlatform> createPastePlatform();

}  // namespace murmelo

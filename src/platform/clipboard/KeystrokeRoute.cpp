/*
 * Sends the paste chord through the route's own key function, and falls back to the inner
 * platform's keystroke when that fails. It re-emits the inner platform's signals as its own. The
 * front application comes from the route's callback when that names a window, else from the inner
 * platform.
 */
#include "platform/clipboard/KeystrokeRoute.h"

#include "core/Log.h"

#include <vector>

namespace murmelo {
namespace {

// Linux key codes (linux/input-event-codes.h).
constexpr int kLeftCtrl = 29;
constexpr int kLeftShift = 42;
constexpr int kV = 47;

}  // namespace

KeystrokeRoute::KeystrokeRoute(std::unique_ptr<PastePlatform> inner, QString routeName,
                               KeyFunction key, std::chrono::milliseconds settle)
    : inner_(std::move(inner)),
      routeName_(std::move(routeName)),
      key_(std::move(key)),
      settle_(settle) {
  // Listeners can connect to this object alone, as if it were the platform itself.
  connect(inner_.get(), &PastePlatform::transientTextFetched, this,
          &PastePlatform::transientTextFetched);
  connect(inner_.get(), &PastePlatform::clipboardTaken, this, &PastePlatform::clipboardTaken);
}

std::optional<PasteError> KeystrokeRoute::sendPasteChord(PasteChord chord) {
  QString error;
  if (sendChord(chord, error)) return std::nullopt;
  log(QStringLiteral("Paste keystroke through %1 failed").arg(routeName_), error);
  // An empty identifier means the inner platform sees no X11 window in front, so its X11-only
  // keystroke would reach nothing. The failure is returned rather than a false success.
  if (innerOnlyX11_ && inner_->frontApplication().identifier.isEmpty()) {
    log(QStringLiteral("Paste keystroke not sent"),
        QStringLiteral("no other way reaches the window in front, which is not an X11 one"));
    return PasteError::eventPostFailed;
  }
  return inner_->sendPasteChord(chord);
}

FrontApplication KeystrokeRoute::frontApplication() {
  if (front_) {
    FrontApplication front = front_();
    // An empty identifier counts as the callback not knowing, not as an answer.
    if (!front.identifier.isEmpty()) return front;
  }
  return inner_->frontApplication();
}

bool KeystrokeRoute::sendChord(PasteChord chord, QString& error) {
  std::vector<int> modifiers{kLeftCtrl};
  if (chord == PasteChord::controlShiftV) modifiers.push_back(kLeftShift);
  bool ok = true;
  // The && stops at the first failing key, so V goes down only after every modifier went down.
  for (int code : modifiers) ok = ok && key_(code, true, error);
  ok = ok && key_(kV, true, error) && key_(kV, false, error);
  // Whatever happened, no modifier is left down on the desktop's keyboard.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
    QString ignored;
    key_(*it, false, ignored);
  }
  return ok;
}

}  // namespace murmelo

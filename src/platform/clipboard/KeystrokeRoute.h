#pragma once

#include "platform/clipboard/PastePlatform.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace murmelo {

// A paste platform whose paste keystroke goes another way than its clipboard's: through the
// desktop's own keyboard (a portal, the compositor's fake input) where the platform's own
// keystroke cannot reach native windows. The clipboard stays the inner platform's. When the
// route fails, the inner platform's keystroke is tried, and after it the text stays on the
// clipboard as the inner platform leaves it.
class KeystrokeRoute final : public PastePlatform {
  Q_OBJECT
 public:
  // Sends one Linux key code down or up; false with `error` set when it cannot.
  using KeyFunction = std::function<bool(int code, bool down, QString& error)>;

  // `settle`: how long the paste service lets the clipboard's owner serve its event loop
  // before the keystroke, for a clipboard the compositor copies over asynchronously
  // (XWayland's, which mutter asks this process about before Wayland applications see it).
  KeystrokeRoute(std::unique_ptr<PastePlatform> inner, QString routeName, KeyFunction key,
                 std::chrono::milliseconds settle = std::chrono::milliseconds(0));

  PasteboardSnapshot snapshot() override { return inner_->snapshot(); }
  void requestSnapshot(QObject* context, std::function<void(PasteboardSnapshot)> done) override {
    inner_->requestSnapshot(context, std::move(done));
  }
  std::optional<PasteError> setTransientText(const QString& text) override {
    return inner_->setTransientText(text);
  }
  bool holdsClipboard() const override { return inner_->holdsClipboard(); }
  bool restore(const PasteboardSnapshot& snapshot) override { return inner_->restore(snapshot); }
  void beforeKeystroke() override { inner_->beforeKeystroke(); }
  std::chrono::milliseconds settleBeforeKeystroke() const override {
    return std::max(settle_, inner_->settleBeforeKeystroke());
  }
  std::optional<PasteError> sendPasteChord(PasteChord chord) override;
  // The front application as the route's desktop service tells it where it can (a Wayland
  // window, which the inner platform cannot see), else as the inner platform tells it.
  FrontApplication frontApplication() override;
  void setFrontApplication(std::function<FrontApplication()> front) { front_ = std::move(front); }
  // The inner platform's keystroke reaches only X11 windows (XTest through XWayland): when
  // the route fails, it is tried only while an X11 window is in front, and otherwise the
  // paste fails, the words left on the clipboard, rather than be reported as pasted.
  void setInnerReachesOnlyX11Windows(bool onlyX11) { innerOnlyX11_ = onlyX11; }
  bool keepServingAfterExit() override { return inner_->keepServingAfterExit(); }

 private:
  bool sendChord(PasteChord chord, QString& error);

  std::unique_ptr<PastePlatform> inner_;
  QString routeName_;
  KeyFunction key_;
  std::chrono::milliseconds settle_;
  std::function<FrontApplication()> front_;
  bool innerOnlyX11_ = false;
};

}  // namespace murmelo

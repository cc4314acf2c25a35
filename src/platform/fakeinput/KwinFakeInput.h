#pragma once

#include <QString>
#include <memory>

struct wl_display;
struct org_kde_kwin_fake_input;

namespace murmelo {

// Keys sent through KWin's fake input, as if typed on a keyboard: they reach the focused
// window, native or XWayland. KWin offers the interface only to programs it trusts (an
// installed desktop file naming the interface in X-KDE-Wayland-Interfaces, whose Exec= is
// the program), so for everyone else there is nothing to connect to.
class KwinFakeInput {
 public:
  // Nothing when there is no Wayland display or it does not offer fake input to us.
  static std::unique_ptr<KwinFakeInput> connect(const QString& reason);
  ~KwinFakeInput();
  KwinFakeInput(const KwinFakeInput&) = delete;
  KwinFakeInput& operator=(const KwinFakeInput&) = delete;

  // A Linux key code (linux/input-event-codes.h) going down or up. False when the
  // compositor has gone.
  bool key(int linuxKeycode, bool down);

 private:
  KwinFakeInput(wl_display* display, org_kde_kwin_fake_input* input);

  wl_display* display_;
  org_kde_kwin_fake_input* input_;
};

}  // namespace murmelo

#pragma once

#include <QString>
#include <memory>

namespace murmelo {

// A keyboard from mutter's remote-desktop interface (org.gnome.Mutter.RemoteDesktop): keys
// sent through it reach the focused window, native or XWayland, with no consent dialog.
// It is GNOME's private interface, so every failure is reported and the caller falls back.
// The session stays open for the keyboard's life: mutter removes its virtual keyboard when
// the session stops.
class MutterRemoteDesktopKeyboard {
 public:
  // The keyboard, or nothing with `error` set when mutter is not on the session bus or
  // refuses the session.
  static std::unique_ptr<MutterRemoteDesktopKeyboard> open(QString& error);
  ~MutterRemoteDesktopKeyboard();
  MutterRemoteDesktopKeyboard(const MutterRemoteDesktopKeyboard&) = delete;
  MutterRemoteDesktopKeyboard& operator=(const MutterRemoteDesktopKeyboard&) = delete;

  // A Linux key code going down or up. False with `error` set when the session is gone.
  bool key(int linuxKeycode, bool down, QString& error);

  static bool isAvailable();

 private:
  explicit MutterRemoteDesktopKeyboard(QString sessionPath);

  QString session_;
};

}  // namespace murmelo

#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace murmelo {

// A keyboard from the desktop's RemoteDesktop portal: keys sent through it reach the focused
// window, native or XWayland. One session, opened once and kept for the program's life, so
// a desktop that asks for consent asks once; KDE Plasma lets a host program in without a
// dialog (a notification only).
class RemoteDesktopKeyboard {
 public:
  // The keyboard, or nothing with `error` set when the portal lacks RemoteDesktop or the
  // desktop refused the session.
  static std::unique_ptr<RemoteDesktopKeyboard> open(QString& error);

  // A Linux key code going down or up. A session the portal lost is opened anew once;
  // false with `error` set when that fails too.
  bool key(int linuxKeycode, bool down, QString& error);

 private:
  explicit RemoteDesktopKeyboard(QString sessionHandle);
  bool send(int linuxKeycode, bool down, QString& error);

  QString session_;
};

}  // namespace murmelo

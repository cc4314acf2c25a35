#pragma once

#include <QString>
#include <functional>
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
  // desktop refused the session. With `restoreToken`, a portal that can (version 2) is
  // asked to remember the user's consent: the token of an earlier session goes in, the one
  // for the next comes out (empty when the portal gave none), so the user is asked once.
  static std::unique_ptr<RemoteDesktopKeyboard> open(QString& error,
                                                     QString* restoreToken = nullptr);

  // A Linux key code going down or up. A session the portal lost is opened anew once;
  // false with `error` set when that fails too.
  bool key(int linuxKeycode, bool down, QString& error);

  // Told the restore token of a session opened anew, to keep for the next start.
  std::function<void(const QString& restoreToken)> onRestoreToken;

 private:
  explicit RemoteDesktopKeyboard(QString sessionHandle);
  bool send(int linuxKeycode, bool down, QString& error);

  QString session_;
  // The last restore token, for a session opened anew.
  QString restoreToken_;
};

}  // namespace murmelo

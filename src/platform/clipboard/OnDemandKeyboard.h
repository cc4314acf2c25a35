#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace murmelo {

// A desktop keyboard whose session is open only while it is needed: GNOME shows its
// screen-sharing indicator for as long as a remote-desktop session is open, so a keyboard
// that only stands in for a better one opens at its first key and closes when the better
// one works again. A session the user stopped (from that indicator) is opened anew at the
// next keystroke.
class OnDemandKeyboard {
 public:
  // A session's key function: a Linux key code down or up, false with `error` set when the
  // session is gone. Destroying it closes the session.
  using Session = std::function<bool(int code, bool down, QString& error)>;
  // Opens a session; nothing with `error` set when the desktop refuses.
  using Opener = std::function<std::optional<Session>(QString& error)>;

  explicit OnDemandKeyboard(Opener open) : open_(std::move(open)) {}

  bool key(int code, bool down, QString& error);
  // Closes the session, if one is open.
  void close() { session_.reset(); }
  bool isOpen() const { return session_.has_value(); }

 private:
  Opener open_;
  std::optional<Session> session_;
};

}  // namespace murmelo

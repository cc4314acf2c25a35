#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace murmelo {

// Modifier masks carried by a KeyEvent, one per modifier; left and right keys share one.
// The values are the X11 modifier bits, so an X source can pass its state through.
namespace modifier {
inline constexpr uint64_t shift = 0x01;
inline constexpr uint64_t control = 0x04;
inline constexpr uint64_t alt = 0x08;    // Mod1
inline constexpr uint64_t super = 0x40;  // Mod4
}  // namespace modifier

// Linux input key codes (linux/input-event-codes.h) of the modifier keys.
namespace keycode {
inline constexpr int64_t leftCtrl = 29;
inline constexpr int64_t leftShift = 42;
inline constexpr int64_t rightShift = 54;
inline constexpr int64_t leftAlt = 56;
inline constexpr int64_t rightCtrl = 97;
inline constexpr int64_t rightAlt = 100;
inline constexpr int64_t leftSuper = 125;
inline constexpr int64_t rightSuper = 126;
}  // namespace keycode

// A modifier key went down or up: which key, the modifiers held after the change and, from
// an X server, the server's time of the event (0 where the source has none), with which a
// window can be brought forward on behalf of this key.
struct KeyEvent {
  int64_t keycode = 0;
  uint64_t flags = 0;
  uint32_t x11Time = 0;
};

// A system-wide observer of modifier keys. It only watches: events still reach the
// application in front unchanged.
class KeySource {
 public:
  using Handler = std::function<void(const KeyEvent&)>;
  virtual ~KeySource() = default;

  // Starts delivering events to `handler` on the thread that owns the source's event loop.
  // Returns false when keys cannot be observed (no display, no readable keyboard).
  virtual bool start(Handler handler) = 0;
  // For diagnostics: "X11" or "evdev".
  virtual QString name() const = 0;
  // Where the desktop binds a shortcut for the key, the trigger it bound, as it describes it
  // ("Ctrl+Alt+Space"); empty where the key itself is seen.
  virtual QString boundTrigger() const { return {}; }
  // True where the desktop was asked to bind one particular key (a portal, the shell
  // extension): another key in the hotkey tab needs a new binding, not just a new filter.
  virtual bool bindsKey() const { return false; }
  // Why start() failed, for the log.
  virtual QString lastError() const = 0;

  // A started source that can stop seeing the key while the program runs (a desktop
  // service that went away) calls `handler` with why, once, after releasing a held key.
  using LostHandler = std::function<void(const QString& why)>;
  virtual void setLostHandler(LostHandler /*handler*/) {}
};

// The modifier mask for a Linux key code, or 0 for a key that is no modifier.
uint64_t modifierMaskFor(int64_t keycode);

// Tracks which modifier keys are down and turns each press or release into a KeyEvent.
// Shared by every source, since raw key events carry no modifier state of their own.
class ModifierTracker {
 public:
  // Returns the event to deliver, or nothing for keys that are not modifiers.
  std::optional<KeyEvent> update(int64_t keycode, bool down);

 private:
  uint64_t downKeys_ = 0;  // one bit per entry of the modifier table
};

// Starts the first of `candidates` that can observe keys, and is that one from then on.
std::unique_ptr<KeySource> firstAvailableKeySource(
    std::vector<std::unique_ptr<KeySource>> candidates);

// The source for this session: on X11 the X server's raw key events, or the keyboards under
// /dev/input when X cannot be used; on Wayland only the keyboards.
std::unique_ptr<KeySource> createSystemKeySource();

}  // namespace murmelo

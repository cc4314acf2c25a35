#pragma once

#include "platform/keys/KeySource.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace murmelo {

class Preferences;

enum class HotkeyError { noKeyPath, watchFailed };
QString describe(HotkeyError error);

// Watches the configured push-to-talk modifier system-wide and turns its presses into
// key-down and key-up (with the held seconds), in hold or toggle mode. It only observes:
// the key keeps working in the front application.
class HotkeyManager : public QObject {
  Q_OBJECT
 public:
  struct Option {
    QString id;
    QString display;        // "Left Alt"
    QString keycap;         // the key's own label, "Alt"
    int64_t keycode;        // Linux input key code
    uint64_t flagRawValue;  // modifier mask set while the key (or its twin) is down
    bool operator==(const Option&) const = default;
  };

  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using KeySourceFactory = std::function<std::unique_ptr<KeySource>()>;

  static std::span<const Option> options();
  // The option with `id`, the first ("left-option") when none has it.
  static Option optionFor(const QString& id);

  HotkeyManager(Preferences& preferences, KeySourceFactory makeSource,
                Clock clock = std::chrono::steady_clock::now, QObject* parent = nullptr);
  ~HotkeyManager() override;

  std::function<void()> onKeyDown;
  std::function<void(double heldSeconds)> onKeyUp;
  // The source stopped seeing the key (the desktop service behind it went away); the
  // manager is uninstalled and can be installed again, perhaps through another path.
  std::function<void(const QString& why)> onSourceLost;
  bool paused = false;

  // The option named by the keyID preference, "left-option" when it names none; read anew
  // for every event so a change applies at the next key event. A source the desktop bound
  // the old key for is replaced at once by one bound for the new key.
  Option currentOption() const;

  // Starts observing keys; a second call does nothing. Returns watchFailed when no
  // source can observe keys.
  [[nodiscard]] std::optional<HotkeyError> install();
  bool isInstalled() const { return source_ != nullptr; }
  // The source in use ("X11", "evdev"), or why installing failed.
  QString sourceDescription() const { return sourceDescription_; }
  // The trigger the desktop bound for the key where it binds one ("Ctrl+Alt+Space"), else
  // empty.
  QString boundTrigger() const { return source_ ? source_->boundTrigger() : QString(); }
  // The X server's time of the hotkey's last press or release, 0 when unknown: a window
  // opened in answer to the key is brought forward with it.
  uint32_t lastKeyX11Time() const { return lastKeyX11Time_; }

  // Handles one modifier change; sources' events arrive here in a later turn of the event
  // loop. Public so tests can feed events directly.
  void handle(const KeyEvent& event);

 private:
  void loseSource(const QString& why);
  void onPreferenceChanged(const QString& key);
  void handleHold(bool down);
  void handleToggle(bool down);
  double secondsSince(std::optional<std::chrono::steady_clock::time_point>& start) const;

  Preferences& preferences_;
  KeySourceFactory makeSource_;
  Clock clock_;
  std::unique_ptr<KeySource> source_;
  QString sourceDescription_;

  uint32_t lastKeyX11Time_ = 0;
  bool wasPressed_ = false;
  std::optional<std::chrono::steady_clock::time_point> pressStart_;
  bool toggleOn_ = false;
  std::optional<std::chrono::steady_clock::time_point> toggleStart_;
};

}  // namespace murmelo

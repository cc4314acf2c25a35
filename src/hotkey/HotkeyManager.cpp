/*
 * Watches one chosen modifier key through a KeySource and turns its presses into onKeyDown and
 * onKeyUp calls, the latter with the seconds held or toggled on. install creates and starts the
 * source, whose events reach handle on a later turn of the event loop. handle filters by the key
 * stored in the preferences and passes events to hold or toggle logic, which share wasPressed_ to
 * ignore repeats. A change of the stored key reinstalls the source; a lost source is dropped and
 * reported through onSourceLost.
 */
#include "hotkey/HotkeyManager.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QMetaObject>
#include <QPointer>
#include <array>

namespace murmelo {

QString describe(HotkeyError error) {
  switch (error) {
    case HotkeyError::noKeyPath:
      return QStringLiteral("keyboard access was denied");
    case HotkeyError::watchFailed:
      return QStringLiteral("cannot observe the keyboard");
  }
  // An out-of-range value gives an empty description.
  return {};
}

std::span<const HotkeyManager::Option> HotkeyManager::options() {
  static const std::array<Option, 4> table{{
      // The identifiers are those stored in the preferences; the names are the keycaps of
      // a PC keyboard.
      {QStringLiteral("left-option"), QStringLiteral("Left Alt"), QStringLiteral("Alt"),
       keycode::leftAlt, modifier::alt},
      {QStringLiteral("right-option"), QStringLiteral("Right Alt"), QStringLiteral("Alt"),
       keycode::rightAlt, modifier::alt},
      {QStringLiteral("left-command"), QStringLiteral("Left Super"), QStringLiteral("Super"),
       keycode::leftSuper, modifier::super},
      {QStringLiteral("right-command"), QStringLiteral("Right Super"), QStringLiteral("Super"),
       keycode::rightSuper, modifier::super},
  }};
  return table;
}

HotkeyManager::HotkeyManager(Preferences& preferences, KeySourceFactory makeSource, Clock clock,
                             QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      makeSource_(std::move(makeSource)),
      clock_(std::move(clock)) {
  connect(&preferences_, &Preferences::changed, this, &HotkeyManager::onPreferenceChanged);
}

HotkeyManager::~HotkeyManager() = default;

// An unknown or empty id falls back to the first entry, Left Alt, so a key is always chosen.
HotkeyManager::Option HotkeyManager::optionFor(const QString& id) {
  for (const Option& option : options()) {
    if (option.id == id) return option;
  }
  return options().front();
}

HotkeyManager::Option HotkeyManager::currentOption() const {
  return optionFor(preferences_.string(keys::hotkeyKeyID));
}

std::optional<HotkeyError> HotkeyManager::install() {
  // Already installed: nothing to do, and no error.
  if (source_) return std::nullopt;
  std::unique_ptr<KeySource> source = makeSource_ ? makeSource_() : nullptr;
  if (!source) return HotkeyError::watchFailed;
  // Events are handled in a later turn of the main loop, never inside the source's own
  // callback, and not at all once this manager is gone.
  QPointer<HotkeyManager> self(this);
  const bool started = source->start([self](const KeyEvent& event) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self,
        [self, event] {
          if (self) self->handle(event);
        },
        Qt::QueuedConnection);
  });
  if (!started) {
    sourceDescription_ = source->lastError();
    return HotkeyError::watchFailed;
  }
  // The handler is set only after start succeeded; a source that failed to start is dropped
  // without one.
  source->setLostHandler([self](const QString& why) {
    // After the release the source delivered just before, and outside its callback.
    QMetaObject::invokeMethod(
        self,
        [self, why] {
          if (self) self->loseSource(why);
        },
        Qt::QueuedConnection);
  });
  sourceDescription_ = source->name();
  source_ = std::move(source);
  return std::nullopt;
}

void HotkeyManager::loseSource(const QString& why) {
  // Repeated loss reports reach onSourceLost once, since the first drops the source.
  if (!source_) return;
  source_.reset();
  sourceDescription_ = why;
  if (onSourceLost) onSourceLost(why);
}

void HotkeyManager::onPreferenceChanged(const QString& key) {
  // Only a change of the key itself, with a source that binds keys, needs the source replaced.
  if (key != QLatin1String(keys::hotkeyKeyID) || !source_ || !source_->bindsKey()) return;
  // The old key would go on dictating while the tab names the new one. A hold of the old
  // key ends with its binding.
  if (wasPressed_ && !preferences_.boolean(keys::hotkeyToggleMode)) {
    wasPressed_ = false;
    const double held = secondsSince(pressStart_);
    if (onKeyUp) onKeyUp(held);
  }
  // Also cleared in toggle mode, so the next press of the new key counts as a fresh press.
  wasPressed_ = false;
  source_.reset();
  if (auto error = install()) {
    if (onSourceLost) onSourceLost(sourceDescription_);
  }
}

void HotkeyManager::handle(const KeyEvent& event) {
  if (paused) return;
  // Key and mode are read for every event, so a change of mode applies from the next event.
  const Option option = currentOption();
  const bool toggleMode = preferences_.boolean(keys::hotkeyToggleMode);
  if (event.keycode != option.keycode) return;
  lastKeyX11Time_ = event.x11Time;
  // Down only when every bit of the key's modifier flag is set in the event's flags.
  const bool down = (event.flags & option.flagRawValue) == option.flagRawValue;
  if (toggleMode) {
    handleToggle(down);
  } else {
    handleHold(down);
  }
}

void HotkeyManager::handleHold(bool down) {
  // Repeated downs while held are ignored through wasPressed_; a release without a press does
  // nothing.
  if (down && !wasPressed_) {
    wasPressed_ = true;
    pressStart_ = clock_();
    if (onKeyDown) onKeyDown();
  } else if (!down && wasPressed_) {
    wasPressed_ = false;
    const double held = secondsSince(pressStart_);
    if (onKeyUp) onKeyUp(held);
  }
}

void HotkeyManager::handleToggle(bool down) {
  // The release only rearms the key; in toggle mode the key-up callback comes from the second
  // press.
  if (!down) {
    wasPressed_ = false;
    return;
  }
  if (wasPressed_) return;
  wasPressed_ = true;
  if (!toggleOn_) {
    toggleOn_ = true;
    toggleStart_ = clock_();
    if (onKeyDown) onKeyDown();
  } else {
    // Example: pressed at 0 s and again at 4.2 s, onKeyUp gets 4.2.
    const double held = secondsSince(toggleStart_);
    toggleOn_ = false;
    if (onKeyUp) onKeyUp(held);
  }
}

// Seconds from `start` to now (0 when there is no start), clearing `start`.
double HotkeyManager::secondsSince(
    std::optional<std::chrono::steady_clock::time_point>& start) const {
  // Clearing start means a second call without a new press returns 0.
  const auto from = start;
  start.reset();
  if (!from) return 0.0;
  return std::chrono::duration<double>(clock_() - *from).count();
}

}  // namespace murmelo

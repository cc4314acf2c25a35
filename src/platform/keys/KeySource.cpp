#include "platform/keys/KeySource.h"

#include "platform/keys/EvdevKeySource.h"
#include "platform/keys/X11KeySource.h"

#include <QStringList>
#include <array>
#include <vector>

namespace murmelo {
namespace {

struct ModifierKey {
  int64_t keycode;
  uint64_t mask;
};

constexpr std::array<ModifierKey, 8> modifierKeys{{
    {keycode::leftCtrl, modifier::control},
    {keycode::rightCtrl, modifier::control},
    {keycode::leftShift, modifier::shift},
    {keycode::rightShift, modifier::shift},
    {keycode::leftAlt, modifier::alt},
    {keycode::rightAlt, modifier::alt},
    {keycode::leftSuper, modifier::super},
    {keycode::rightSuper, modifier::super},
}};

}  // namespace

uint64_t modifierMaskFor(int64_t code) {
  for (const auto& key : modifierKeys) {
    if (key.keycode == code) return key.mask;
  }
  return 0;
}

std::optional<KeyEvent> ModifierTracker::update(int64_t code, bool down) {
  for (size_t i = 0; i < modifierKeys.size(); ++i) {
    if (modifierKeys[i].keycode != code) continue;
    const uint64_t bit = uint64_t(1) << i;
    downKeys_ = down ? (downKeys_ | bit) : (downKeys_ & ~bit);
    uint64_t flags = 0;
    for (size_t j = 0; j < modifierKeys.size(); ++j) {
      if (downKeys_ & (uint64_t(1) << j)) flags |= modifierKeys[j].mask;
    }
    return KeyEvent{code, flags};
  }
  return std::nullopt;
}

namespace {

// Tries each candidate in turn and keeps the first that can observe keys.
class FirstAvailableKeySource final : public KeySource {
 public:
  explicit FirstAvailableKeySource(std::vector<std::unique_ptr<KeySource>> candidates)
      : candidates_(std::move(candidates)) {}

  bool start(Handler handler) override {
    if (active_) return true;
    errors_.clear();
    for (auto& candidate : candidates_) {
      if (candidate->start(handler)) {
        active_ = candidate.get();
        active_->setLostHandler(lost_);
        return true;
      }
      errors_.append(candidate->name() + QStringLiteral(": ") + candidate->lastError());
    }
    return false;
  }
  QString name() const override { return active_ ? active_->name() : QStringLiteral("none"); }
  QString boundTrigger() const override { return active_ ? active_->boundTrigger() : QString(); }
  bool bindsKey() const override { return active_ && active_->bindsKey(); }
  QString lastError() const override { return errors_.join(QStringLiteral("; ")); }
  void setLostHandler(LostHandler handler) override {
    lost_ = std::move(handler);
    if (active_) active_->setLostHandler(lost_);
  }

 private:
  std::vector<std::unique_ptr<KeySource>> candidates_;
  LostHandler lost_;
  KeySource* active_ = nullptr;
  QStringList errors_;
};

}  // namespace

std::unique_ptr<KeySource> firstAvailableKeySource(
    std::vector<std::unique_ptr<KeySource>> candidates) {
  return std::make_unique<FirstAvailableKeySource>(std::move(candidates));
}

std::unique_ptr<KeySource> createSystemKeySource() {
  // Decided as the doctor and the paste platform decide it, so all three agree.
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  std::vector<std::unique_ptr<KeySource>> candidates;
  // Under Wayland, DISPLAY leads to XWayland, whose key events come only from keys typed
  // into X11 windows: a source that misses the key in front of every native application is
  // no source at all, so there only the keyboards count.
  if (!wayland && !qEnvironmentVariableIsEmpty("DISPLAY"))
    candidates.push_back(std::make_unique<X11KeySource>());
  candidates.push_back(std::make_unique<EvdevKeySource>());
  return firstAvailableKeySource(std::move(candidates));
}

}  // namespace murmelo

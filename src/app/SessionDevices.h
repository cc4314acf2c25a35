#pragma once

#include "platform/clipboard/PastePlatform.h"
#include "platform/desktop/SessionPaths.h"
#include "platform/keys/KeySource.h"

#include <memory>

namespace murmelo {

class Preferences;

// The paths this session gives dictation, probed now.
SessionPaths currentSessionPaths();

// Whether this session has a path that sees the key go down and up right now ("trusted for
// accessibility"); cheap enough to ask twice a second.
bool sessionCanObserveKeys();

// The key source for the chosen key path, with the next paths behind it should the desktop
// refuse: on Wayland the GlobalShortcuts portal, then the keyboards under /dev/input.
std::unique_ptr<KeySource> createSessionKeySource(const Preferences& preferences,
                                                  const SessionPaths& paths);

// The paste platform for this session, its keystroke sent the chosen way.
std::unique_ptr<PastePlatform> createSessionPastePlatform(const SessionPaths& paths);

}  // namespace murmelo

#pragma once

#include <QString>
#include <chrono>
#include <functional>

namespace murmelo {

// How long the old process stays after starting the new one: long enough for the new one to
// be under way, short enough to feel immediate.
inline constexpr std::chrono::milliseconds kRelaunchQuitDelay{200};

// Starts `program` anew (no arguments, detached) and, once it runs, calls `quit` after
// kRelaunchQuitDelay. When it cannot be started, logs why and returns false without calling
// `quit`: the running program is all the user has left, so it keeps running.
bool relaunchProgram(const QString& program, std::function<void()> quit);

}  // namespace murmelo

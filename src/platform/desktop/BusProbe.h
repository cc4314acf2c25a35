#pragma once

#include <QString>
#include <optional>

namespace murmelo {

// True when this session has a bus to talk to. Without one, GLib and Qt would each launch
// one through X11 and leave a stray daemon behind; there is no service to reach then anyway.
bool hasSessionBus();

// Why the Secret Service cannot be reached on the session bus, or nothing when it can
// (running, or started on demand by the bus).
std::optional<QString> secretServiceProblem();

// True when a program owns `name` on the session bus.
bool sessionBusNameHasOwner(const QString& name);

}  // namespace murmelo

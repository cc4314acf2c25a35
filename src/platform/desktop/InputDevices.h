#pragma once

#include <QByteArray>
#include <QStringList>

namespace murmelo {

// The event nodes ("event3") of the keyboards listed in /proc/bus/input/devices: devices
// with the kbd handler that repeat keys, which leaves out power buttons, lid switches and
// headset controls that also report keys. Read from that list rather than by opening each
// node, so keyboards are counted even when their nodes cannot be read.
QStringList keyboardEventNodes(const QByteArray& procBusInputDevices);

}  // namespace murmelo

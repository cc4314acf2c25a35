#pragma once

#include <QIcon>

namespace murmelo {

// The tray icon: five rounded waveform bars, drawn at the sizes trays ask for.
QIcon trayIcon();

}  // namespace murmelo

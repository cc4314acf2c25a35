#pragma once

class QWidget;

namespace murmelo {

// Makes `window` (a top-level widget not yet shown) the overlay panel: frameless, above
// every other window, on every workspace, transparent to the mouse, and never given the
// keyboard focus, so the application the user dictates into keeps it. On X11 the window
// manager is bypassed altogether; where no compositor draws translucent windows, the panel
// is cut to its rounded shape of `cornerRadius` instead.
void prepareOverlayWindow(QWidget& window, double cornerRadius);

// True when a compositing manager draws translucent windows on this X11 display (or the
// session is not X11, where the compositor always does).
bool overlayCanBeTranslucent();

}  // namespace murmelo

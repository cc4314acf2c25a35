/*
 * Table-driven tests of SessionPaths::choose. Each row builds a DesktopFacts from one of two base
 * desktops and changes a few facts. It then states which key, keystroke, overlay and clipboard
 * path must be chosen, and may give a phrase that must appear among the key paths passed over.
 * Every row also checks canObserveKeys and needsXWayland against its expected key and overlay
 * paths. The second test pins that passedOver lists only paths ranked ahead of the one chosen, not
 * usable paths behind it.
 */
#include "platform/desktop/SessionPaths.h"

#include <gtest/gtest.h>

#include <functional>

namespace murmelo {
namespace {

// An X11 session on which the first row expects XInput2 keys, XTest keystrokes, an X11 window
// overlay and the X11 selection clipboard; other rows take one fact away to see which path comes
// next.
DesktopFacts x11Desktop() {
  DesktopFacts f;
  f.session = SessionType::x11;
  f.desktop = "XFCE";
  f.xinputVersion = "2.4";
  f.xtest = true;
  f.keyboards = 1;
  return f;
}

// A Wayland desktop that offers none of the paths: each row adds what it has.
DesktopFacts bareWayland(const char* desktop) {
  DesktopFacts f;
  f.session = SessionType::wayland;
  f.desktop = desktop;
  f.xinputVersion = "2.4";  // XWayland answers, and must not count
  f.xtest = true;
  f.keyboards = 1;
  // With wl-copy present the clipboard falls back to wlFocus when no data-control or XWayland path
  // is offered; the last row clears it and expects no clipboard at all.
  f.wlCopy = true;
  return f;
}

// One expected path per kind. `facts` is a function so each row builds a fresh DesktopFacts from
// its base plus its own changes, and no row can leak into another.
struct Row {
  const char* name;
  std::function<DesktopFacts()> facts;
  KeyPath key;
  KeystrokePath keystroke;
  OverlayPath overlay;
  ClipboardPath clipboard;
  const char* passedOverKey;  // a phrase among the key paths passed over, or ""
};

// Rows are checked one by one in the loop below, so each one stands alone and their order carries
// no meaning.
const Row kRows[] = {
    {"X11", x11Desktop, KeyPath::x11Input, KeystrokePath::xtest, OverlayPath::x11Window,
     ClipboardPath::x11Selection, ""},
    {"X11 without XInput2 reads the keyboards",
     [] {
       auto f = x11Desktop();
       // Taking away the XInput version while one keyboard is readable moves keys to evdev, and
       // "no XInput2" must then be among the reasons passed over.
       f.xinputVersion.reset();
       f.readableKeyboards = 1;
       return f;
     },
     KeyPath::evdev, KeystrokePath::xtest, OverlayPath::x11Window, ClipboardPath::x11Selection,
     "no XInput2"},
    {"X11 without XTest keeps the text on the clipboard",
     [] {
       auto f = x11Desktop();
       // Without XTest there is no keystroke path, yet overlay and clipboard stay on X11.
       f.xtest = false;
       return f;
     },
     KeyPath::x11Input, KeystrokePath::none, OverlayPath::x11Window, ClipboardPath::x11Selection,
     ""},
    {"Wayland: XWayland's key events never count", [] { return bareWayland("GNOME"); },
     KeyPath::none, KeystrokePath::none, OverlayPath::waylandWindow, ClipboardPath::wlFocus,
     "only keys typed into X11 windows"},
    {"Wayland with readable keyboards and uinput",
     [] {
       auto f = bareWayland("KDE");
       f.readableKeyboards = 1;
       // Readable keyboards give evdev keys and a writable uinput gives keystrokes; layer-shell
       // and data-control lift the overlay and clipboard off the plain Wayland window and wl-copy.
       f.uinputWritable = true;
       f.layerShell = f.dataControl = true;
       return f;
     },
     KeyPath::evdev, KeystrokePath::uinput, OverlayPath::layerShell, ClipboardPath::wlDataControl,
     "X11 windows"},
    // KWin's fake input needs no session and asks nothing: the portal, which may ask for
    // consent, comes second.
    {"KDE Plasma: both portals and granted fake input: the fake input types",
     [] {
       auto f = bareWayland("KDE");
       f.globalShortcutsPortal = f.remoteDesktopPortal = 1;
       f.layerShell = f.dataControl = true;
       f.kdeFakeInput = true;
       return f;
     },
     KeyPath::globalShortcutsPortal, KeystrokePath::kdeFakeInput, OverlayPath::layerShell,
     ClipboardPath::wlDataControl, "X11 windows"},
    // Plasma 6's portal opens System Settings instead of binding; its shortcut service binds.
    {"Plasma 6: KDE's shortcut service sees the key, ahead of the portal",
     [] {
       auto f = bareWayland("KDE");
       f.globalShortcutsPortal = f.remoteDesktopPortal = 1;
       f.layerShell = f.dataControl = f.kdeFakeInput = f.kdeGlobalAccel = true;
       // Session version 6 puts KDE's global-accel service ahead of the GlobalShortcuts portal,
       // which the row below reverses for version 5.
       f.kdeSessionVersion = 6;
       return f;
     },
     KeyPath::kdeGlobalAccel, KeystrokePath::kdeFakeInput, OverlayPath::layerShell,
     ClipboardPath::wlDataControl, "X11 windows"},
    {"Plasma 5: the portal first, KDE's shortcut service behind it",
     [] {
       auto f = bareWayland("KDE");
       f.globalShortcutsPortal = 1;
       f.layerShell = f.dataControl = f.kdeFakeInput = f.kdeGlobalAccel = true;
       f.kdeSessionVersion = 5;
       return f;
     },
     KeyPath::globalShortcutsPortal, KeystrokePath::kdeFakeInput, OverlayPath::layerShell,
     ClipboardPath::wlDataControl, "X11 windows"},
    {"Plasma 5 without the portal: KDE's shortcut service",
     [] {
       auto f = bareWayland("KDE");
       f.layerShell = f.dataControl = f.kdeFakeInput = f.kdeGlobalAccel = true;
       // With no portal on Plasma 5 the global-accel service is chosen, and the portal's absence
       // is named among the key paths passed over.
       f.kdeSessionVersion = 5;
       return f;
     },
     KeyPath::kdeGlobalAccel, KeystrokePath::kdeFakeInput, OverlayPath::layerShell,
     ClipboardPath::wlDataControl, "offers no GlobalShortcuts"},
    {"KDE Plasma: both portals, no fake input granted: the RemoteDesktop portal types",
     [] {
       auto f = bareWayland("KDE");
       // Unlike the row with kdeFakeInput, nothing here grants fake input, so the RemoteDesktop
       // portal does the typing.
       f.globalShortcutsPortal = f.remoteDesktopPortal = 1;
       f.layerShell = f.dataControl = true;
       return f;
     },
     KeyPath::globalShortcutsPortal, KeystrokePath::remoteDesktopPortal, OverlayPath::layerShell,
     ClipboardPath::wlDataControl, "X11 windows"},
    {"KDE Plasma without portals: granted fake input, readable keyboards",
     [] {
       auto f = bareWayland("KDE");
       f.kdeFakeInput = true;
       // No portal here, so the readable keyboard supplies keys through evdev while fake input
       // still types.
       f.readableKeyboards = 1;
       f.layerShell = f.dataControl = true;
       return f;
     },
     KeyPath::evdev, KeystrokePath::kdeFakeInput, OverlayPath::layerShell,
     ClipboardPath::wlDataControl, "offers no GlobalShortcuts"},
    {"GNOME: its RemoteDesktop portal asks at every login, so it is passed over",
     [] {
       // A desktop string carrying a prefix still gets GNOME's handling: its RemoteDesktop portal
       // is not used, leaving keystroke at none.
       auto f = bareWayland("ubuntu:GNOME");
       f.remoteDesktopPortal = 1;
       return f;
     },
     KeyPath::none, KeystrokePath::none, OverlayPath::waylandWindow, ClipboardPath::wlFocus,
     "offers no GlobalShortcuts"},
    {"GNOME 43: shortcut toggle, mutter's keyboard, XWayland for overlay and clipboard",
     [] {
       auto f = bareWayland("GNOME");
       f.xwayland = f.mutterRemoteDesktop = true;
       // A desktop shortcut is a key path of its own; the loop expects canObserveKeys false for
       // it, as for none.
       f.dictateShortcut = "<Control><Alt>space";
       return f;
     },
     KeyPath::desktopShortcut, KeystrokePath::mutterRemoteDesktop, OverlayPath::xwaylandWindow,
     ClipboardPath::xwaylandSelection, "no GlobalShortcuts"},
    {"GNOME with Murmelo's shell extension: key and keystroke through it, before the "
     "shortcut toggle and mutter's keyboard",
     [] {
       auto f = bareWayland("GNOME");
       f.xwayland = f.mutterRemoteDesktop = true;
       f.dictateShortcut = "<Control><Alt>space";
       // Clearing the problem text is what makes this row take the shell extension for both key
       // and keystroke, ahead of the shortcut and mutter's keyboard that are still present.
       f.shellExtensionProblem.clear();
       return f;
     },
     KeyPath::shellExtension, KeystrokePath::shellExtension, OverlayPath::xwaylandWindow,
     ClipboardPath::xwaylandSelection, "no GlobalShortcuts"},
    {"GNOME with the extension switched off: the shortcut toggle, mutter's keyboard",
     [] {
       auto f = bareWayland("GNOME");
       f.xwayland = f.mutterRemoteDesktop = true;
       f.dictateShortcut = "<Control><Alt>space";
       // A problem text keeps the extension out, and that text must show up among the key paths
       // passed over.
       f.shellExtensionProblem = "the GNOME Shell extension is installed but not enabled";
       return f;
     },
     KeyPath::desktopShortcut, KeystrokePath::mutterRemoteDesktop, OverlayPath::xwaylandWindow,
     ClipboardPath::xwaylandSelection, "installed but not enabled"},
    {"A GlobalShortcuts portal comes before the extension (GNOME 48 has one)",
     [] {
       auto f = bareWayland("GNOME");
       // The portal wins the key, but with no mutter keyboard set the extension still supplies the
       // keystroke.
       f.globalShortcutsPortal = 1;
       f.xwayland = true;
       f.shellExtensionProblem.clear();
       return f;
     },
     KeyPath::globalShortcutsPortal, KeystrokePath::shellExtension, OverlayPath::xwaylandWindow,
     ClipboardPath::xwaylandSelection, "X11 windows"},
    {"sway: wtype through the virtual keyboard",
     [] {
       auto f = bareWayland("sway");
       // The keystroke needs both the virtual-keyboard protocol and wtype; the next row has wtype
       // alone and gets none. readableKeyboards stays 0 of 1, which the passed-over phrase
       // reports.
       f.virtualKeyboardProtocol = f.wtype = true;
       f.layerShell = f.dataControl = true;
       return f;
     },
     KeyPath::none, KeystrokePath::virtualKeyboard, OverlayPath::layerShell,
     ClipboardPath::wlDataControl, "0 of 1 keyboards"},
    {"wtype without the protocol does not count",
     [] {
       auto f = bareWayland("GNOME");
       f.wtype = true;
       return f;
     },
     KeyPath::none, KeystrokePath::none, OverlayPath::waylandWindow, ClipboardPath::wlFocus, ""},
    {"Wayland without wl-clipboard has no clipboard",
     [] {
       auto f = bareWayland("sway");
       // Without wl-copy, and with neither data-control nor XWayland, no clipboard path is left.
       f.wlCopy = false;
       return f;
     },
     KeyPath::none, KeystrokePath::none, OverlayPath::waylandWindow, ClipboardPath::none, ""},
};

TEST(SessionPaths, EachSessionTakesTheFirstUsablePathOfEachKind) {
  for (const Row& row : kRows) {
    // Names the failing row in every expectation message below.
    SCOPED_TRACE(row.name);
    const SessionPaths paths = SessionPaths::choose(row.facts());
    // The description is streamed only on failure, to show why a different path was picked.
    EXPECT_EQ(paths.key.path, row.key) << paths.key.description.toStdString();
    EXPECT_EQ(paths.keystroke.path, row.keystroke) << paths.keystroke.description.toStdString();
    EXPECT_EQ(paths.overlay.path, row.overlay);
    EXPECT_EQ(paths.clipboard.path, row.clipboard);
    // Every key path counts as observing keys except none and the desktop shortcut.
    EXPECT_EQ(paths.canObserveKeys(),
              row.key != KeyPath::none && row.key != KeyPath::desktopShortcut);
    EXPECT_EQ(paths.needsXWayland(), row.overlay == OverlayPath::xwaylandWindow);
    // An empty phrase skips the passed-over check for that row.
    if (*row.passedOverKey) {
      // Entries are joined with newlines, so the phrase may be found in any one of them.
      EXPECT_TRUE(paths.key.passedOver.join('\n').contains(row.passedOverKey))
          << paths.key.passedOver.join('\n').toStdString();
    }
  }
}

TEST(SessionPaths, PassedOverPathsAreOnlyThosePreferredToTheChoice) {
  DesktopFacts f = x11Desktop();
  // With XInput2 present, evdev is usable but ranked behind it.
  f.readableKeyboards = 1;
  // XInput2 is first: the usable keyboards behind it are no "passed over" path.
  EXPECT_TRUE(SessionPaths::choose(f).key.passedOver.isEmpty());
  // Once XInput2 is gone evdev is chosen, and exactly one path, XInput2, was preferred to it.
  f.xinputVersion.reset();
  EXPECT_EQ(SessionPaths::choose(f).key.passedOver.size(), 1);
}

}  // namespace
}  // namespace murmelo

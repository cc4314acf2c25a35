#include "platform/desktop/SessionPaths.h"

#include "platform/desktop/DesktopName.h"

#include <optional>
#include <vector>

namespace murmelo {
namespace {

// A path that could serve a need: what it is, and why it cannot here (nothing when it can).
template <typename Path>
struct Candidate {
  Path path;
  QString description;
  std::optional<QString> unavailable;
};

// The first usable candidate; the ones before it are passed over with their reasons.
// `last` is taken when none is usable.
template <typename Path>
PathChoice<Path> firstUsable(const std::vector<Candidate<Path>>& candidates, Path last,
                             const QString& lastDescription) {
  QStringList passedOver;
  for (const Candidate<Path>& c : candidates) {
    if (!c.unavailable) return {c.path, c.description, passedOver};
    passedOver << c.description + QStringLiteral(": ") + *c.unavailable;
  }
  return {last, lastDescription, passedOver};
}

std::optional<QString> unless(bool usable, const QString& why) {
  if (usable) return std::nullopt;
  return why;
}

bool isWayland(const DesktopFacts& f) {
  return f.session == SessionType::wayland;
}

bool isGnome(const DesktopFacts& f) {
  return DesktopName(f.desktop).isGnome();
}

bool isKde(const DesktopFacts& f) {
  return DesktopName(f.desktop).isKde();
}

QString keyboardsReadable(const DesktopFacts& f) {
  return QStringLiteral("%1 of %2 keyboards under /dev/input readable")
      .arg(f.readableKeyboards)
      .arg(f.keyboards);
}

PathChoice<KeyPath> chooseKey(const DesktopFacts& f) {
  std::vector<Candidate<KeyPath>> candidates;
  const QString x11 = f.xinputVersion
                          ? QStringLiteral("X11 XInput %1 raw key events").arg(*f.xinputVersion)
                          : QStringLiteral("X11 raw key events");
  // Under Wayland the X server is XWayland, which sees only keys typed into X11 windows:
  // never a way to notice the key in front of a native application.
  candidates.push_back({KeyPath::x11Input, x11,
                        isWayland(f)
                            ? std::optional<QString>(QStringLiteral(
                                  "in a Wayland session it sees only keys typed into X11 windows"))
                            : unless(f.xinputVersion.has_value(), QStringLiteral("no XInput2"))});
  const Candidate<KeyPath> kde{
      KeyPath::kdeGlobalAccel, QStringLiteral("KDE global shortcut (press and release)"),
      unless(f.kdeGlobalAccel, QStringLiteral("KDE's shortcut service is not on the session bus"))};
  // Plasma 6's portal answers the bind by opening System Settings and binds nothing; KDE's
  // own service binds on 5.27 too, where the portal, which 5.27 serves well, stays first.
  const bool kdeServiceFirst = isWayland(f) && isKde(f) && f.kdeSessionVersion != 5;
  if (kdeServiceFirst) candidates.push_back(kde);
  if (isWayland(f)) {
    candidates.push_back({KeyPath::globalShortcutsPortal,
                          QStringLiteral("GlobalShortcuts portal (press and release)"),
                          unless(f.globalShortcutsPortal > 0,
                                 QStringLiteral("the desktop portal offers no GlobalShortcuts"))});
  }
  if (isWayland(f) && isKde(f) && !kdeServiceFirst) candidates.push_back(kde);
  if (isWayland(f) && isGnome(f)) {
    candidates.push_back({KeyPath::shellExtension,
                          QStringLiteral("GNOME Shell extension (press and release)"),
                          unless(f.shellExtensionProblem.isEmpty(), f.shellExtensionProblem)});
  }
  candidates.push_back({KeyPath::evdev, QStringLiteral("evdev: ") + keyboardsReadable(f),
                        unless(f.readableKeyboards > 0, keyboardsReadable(f))});
  if (isWayland(f)) {
    candidates.push_back(
        {KeyPath::desktopShortcut,
         QStringLiteral("desktop shortcut %1 runs `murmelo dictate toggle` (press to start, "
                        "press again to stop)")
             .arg(f.dictateShortcut),
         unless(!f.dictateShortcut.isEmpty(), QStringLiteral("no shortcut is bound"))});
  }
  return firstUsable(candidates, KeyPath::none, QStringLiteral("nothing observes the key"));
}

PathChoice<KeystrokePath> chooseKeystroke(const DesktopFacts& f) {
  std::vector<Candidate<KeystrokePath>> candidates;
  if (!isWayland(f)) {
    candidates.push_back({KeystrokePath::xtest, QStringLiteral("XTest keystroke"),
                          unless(f.xtest, QStringLiteral("the X server has no XTest"))});
  } else {
    // KWin's fake input, granted by the installed desktop file, needs no session and asks
    // nothing: ahead of the portal, which may ask for consent.
    candidates.push_back(
        {KeystrokePath::kdeFakeInput, QStringLiteral("KWin fake input"),
         unless(f.kdeFakeInput, QStringLiteral("not offered (the installed desktop file grants "
                                               "it on KDE Plasma)"))});
    // GNOME's portal asks the user's consent at every login: no way for a dictation key.
    std::optional<QString> portal =
        isGnome(f) ? std::optional<QString>(QStringLiteral("GNOME asks for consent at every login"))
                   : unless(f.remoteDesktopPortal > 0,
                            QStringLiteral("the desktop portal offers no RemoteDesktop"));
    candidates.push_back({KeystrokePath::remoteDesktopPortal,
                          QStringLiteral("RemoteDesktop portal keyboard"), portal});
    if (isGnome(f)) {
      candidates.push_back({KeystrokePath::shellExtension,
                            QStringLiteral("GNOME Shell extension keyboard"),
                            unless(f.shellExtensionProblem.isEmpty(), f.shellExtensionProblem)});
    }
    candidates.push_back(
        {KeystrokePath::mutterRemoteDesktop, QStringLiteral("mutter remote-desktop keyboard"),
         unless(f.mutterRemoteDesktop, QStringLiteral("mutter is not on the session bus"))});
    candidates.push_back({KeystrokePath::uinput, QStringLiteral("keystroke from a uinput keyboard"),
                          unless(f.uinputWritable, QStringLiteral("/dev/uinput is not writable"))});
    std::optional<QString> wtype;
    if (!f.virtualKeyboardProtocol) {
      wtype = QStringLiteral("the compositor offers no virtual keyboard");
    } else if (!f.wtype) {
      wtype = QStringLiteral("wtype is not installed");
    }
    candidates.push_back({KeystrokePath::virtualKeyboard,
                          QStringLiteral("keystroke by wtype (virtual-keyboard protocol)"), wtype});
  }
  return firstUsable(candidates, KeystrokePath::none,
                     QStringLiteral("no keystroke: text stays on the clipboard"));
}

PathChoice<OverlayPath> chooseOverlay(const DesktopFacts& f) {
  if (!isWayland(f)) {
    return {OverlayPath::x11Window, QStringLiteral("X11 window that never takes the focus"),
            QStringList()};
  }
  return firstUsable<OverlayPath>(
      {{OverlayPath::layerShell, QStringLiteral("layer-shell surface, never focused"),
        unless(f.layerShell, QStringLiteral("the compositor has no layer-shell"))},
       {OverlayPath::xwaylandWindow, QStringLiteral("XWayland window that never takes the focus"),
        unless(f.xwayland, QStringLiteral("no XWayland (DISPLAY is not set)"))}},
      OverlayPath::waylandWindow,
      QStringLiteral("ordinary Wayland window: it takes the focus from the application"));
}

PathChoice<ClipboardPath> chooseClipboard(const DesktopFacts& f) {
  if (!isWayland(f)) {
    return {ClipboardPath::x11Selection, QStringLiteral("X11 CLIPBOARD selection"), QStringList()};
  }
  // A program running through XWayland for its overlay has the X11 clipboard at hand,
  // which XWayland shares with Wayland applications without moving the focus.
  if (!f.layerShell && f.xwayland) {
    return {ClipboardPath::xwaylandSelection,
            QStringLiteral("X11 CLIPBOARD through XWayland, no focus change"),
            {QStringLiteral("wl-clipboard: a program on XWayland has the X11 clipboard at "
                            "hand")}};
  }
  if (!f.wlCopy) {
    return {ClipboardPath::none, QStringLiteral("no clipboard: wl-copy and wl-paste are missing"),
            QStringList()};
  }
  return firstUsable<ClipboardPath>(
      {{ClipboardPath::wlDataControl, QStringLiteral("wl-clipboard through data-control"),
        unless(f.dataControl, QStringLiteral("the compositor has no data-control"))}},
      ClipboardPath::wlFocus, QStringLiteral("wl-clipboard, whose tools briefly take the focus"));
}

}  // namespace

QString SessionPaths::summary() const {
  return QStringLiteral("key: %1; keystroke: %2; overlay: %3; clipboard: %4")
      .arg(key.description, keystroke.description, overlay.description, clipboard.description);
}

SessionPaths SessionPaths::choose(const DesktopFacts& facts) {
  return {chooseKey(facts), chooseKeystroke(facts), chooseOverlay(facts), chooseClipboard(facts)};
}

}  // namespace murmelo

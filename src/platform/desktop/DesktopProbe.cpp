/*
 * Gathers DesktopFacts by probing the live session: the session type from the environment, the X
 * server's extensions or the Wayland compositor's globals, services on the session bus, keyboard
 * nodes, group membership, /dev/uinput and helper programs. probeDisplayServer fills only the
 * environment and Wayland part. probeDesktop starts from that result and adds the rest. Each
 * helper writes into the one facts object and leaves its defaults when its source cannot be
 * opened, so a failed probe reads as a missing feature.
 */
#include "platform/desktop/DesktopProbe.h"

#include "platform/desktop/BusProbe.h"
#include "platform/desktop/DesktopName.h"
#include "platform/desktop/InputDevices.h"
#include "platform/gnome/GnomeDictateShortcut.h"
#include "platform/gnome/MutterRemoteDesktopKeyboard.h"
#include "platform/gnome/ShellExtension.h"
#include "platform/keys/KGlobalAccelKeySource.h"
#include "platform/portal/PortalRequest.h"

#include <QFile>
#include <QStandardPaths>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <memory>
#include <vector>

namespace murmelo {
namespace {

SessionType sessionType() {
  // XWayland sets DISPLAY too, but it reaches only X11 applications.
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return SessionType::wayland;
  if (!qEnvironmentVariableIsEmpty("DISPLAY")) return SessionType::x11;
  return SessionType::none;
}

// Opens a short-lived Xlib connection on DISPLAY and closes it before returning. Without a
// display, the X11 fields keep their defaults, and clipboardManager stays absent.
void probeX11(DesktopFacts& facts) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  int opcode = 0, event = 0, error = 0;
  if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
    // The client offers the highest XInput version it knows; the server writes back the version
    // both agree on, for example 2.4 or 2.3.
    int major = 2, minor = 4;
    if (XIQueryVersion(display, &major, &minor) == Success && major >= 2) {
      facts.xinputVersion = QStringLiteral("%1.%2").arg(major).arg(minor);
    }
  }
  facts.xtest = XQueryExtension(display, "XTEST", &opcode, &event, &error);
  const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
  // True when some client owns the CLIPBOARD_MANAGER selection.
  facts.clipboardManager = XGetSelectionOwner(display, manager) != None;
  XCloseDisplay(display);
}

// Registry callback that flags each global by interface name. Names and versions are ignored, and
// unlisted interfaces change nothing.
void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  auto* facts = static_cast<DesktopFacts*>(data);
  if (std::strcmp(interface, "zwp_virtual_keyboard_manager_v1") == 0) {
    facts->virtualKeyboardProtocol = true;
  } else if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) {
    facts->layerShell = true;
  } else if (std::strcmp(interface, "zwlr_data_control_manager_v1") == 0) {
    facts->dataControl = true;
  } else if (std::strcmp(interface, "org_kde_kwin_fake_input") == 0) {
    facts->kdeFakeInput = true;
  }
}

// Removals during the single round trip do not matter, but the listener needs both slots filled.
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

void probeWayland(DesktopFacts& facts) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return;
  // libwayland keeps the listener pointer rather than a copy, so it is static.
  static const wl_registry_listener listener{onGlobal, onGlobalRemove};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &facts);
  // One round trip delivers every global advertised so far to onGlobal, which writes into facts
  // through the data pointer.
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
}

void probeKeyboards(DesktopFacts& facts) {
  QFile list(QStringLiteral("/proc/bus/input/devices"));
  if (!list.open(QIODevice::ReadOnly)) return;
  // Keyboards are counted from the kernel's list. The readable ones are those whose node this
  // process may read, for example 1 of 3.
  const QStringList nodes = keyboardEventNodes(list.readAll());
  facts.keyboards = int(nodes.size());
  for (const QString& node : nodes) {
    const QByteArray path = QFile::encodeName(QStringLiteral("/dev/input/") + node);
    if (::access(path.constData(), R_OK) == 0) ++facts.readableKeyboards;
  }
}

void probeInputGroup(DesktopFacts& facts) {
  const group* input = ::getgrnam("input");
  if (!input) return;
  const gid_t inputGid = input->gr_gid;
  // The first call only returns the count. A second call with that size fills the list, and a
  // different result skips the list. On -1 the vector is empty.
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(size_t(std::max(count, 0)));
  if (count > 0 && ::getgroups(count, groups.data()) == count) {
    for (gid_t g : groups) facts.inputGroupInSession |= g == inputGid;
  }
  // The effective group need not appear in the supplementary list, so it is checked separately.
  facts.inputGroupInSession |= ::getegid() == inputGid;
  const passwd* user = ::getpwuid(::getuid());
  if (!user) return;
  // Configured means the user's primary group is input or the group's member list names the user.
  // This can be true while inputGroupInSession is still false until the next login.
  facts.inputGroupConfigured = user->pw_gid == inputGid;
  for (char** member = input->gr_mem; member && *member; ++member) {
    facts.inputGroupConfigured |= std::strcmp(*member, user->pw_name) == 0;
  }
}

void probeGnome(DesktopFacts& facts, bool withShortcuts) {
  facts.mutterRemoteDesktop = MutterRemoteDesktopKeyboard::isAvailable();
  const ShellExtension::Standing extension = ShellExtension::standing();
  facts.shellExtensionState = extension.state;
  facts.shellExtensionProblem = extension.problem;
  facts.gnomeShellVersion = extension.shellVersion;
  // The shortcut lookup runs only when asked; otherwise dictateShortcut stays empty.
  if (withShortcuts) facts.dictateShortcut = GnomeDictateShortcut::bound().value_or(QString());
}

bool onPath(const char* program) {
  return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

}  // namespace

// No D-Bus here. xwayland is set only in a Wayland session, because in an X11 session DISPLAY is
// the server itself.
DesktopFacts probeDisplayServer() {
  DesktopFacts facts;
  facts.session = sessionType();
  facts.desktop = DesktopName::current().names();
  if (facts.session == SessionType::wayland) {
    probeWayland(facts);
    facts.xwayland = !qEnvironmentVariableIsEmpty("DISPLAY");
  }
  return facts;
}

DesktopFacts probeDesktop(bool withShortcuts) {
  DesktopFacts facts = probeDisplayServer();
  // X11 probes run only in an X11 session. Under Wayland, xinputVersion, xtest and
  // clipboardManager keep their defaults.
  if (facts.session == SessionType::x11) probeX11(facts);
  // Without a bus Qt would start one of its own through X11 and leave it behind.
  if (facts.session == SessionType::wayland && hasSessionBus()) {
    facts.globalShortcutsPortal =
        portalInterfaceVersion(QStringLiteral("org.freedesktop.portal.GlobalShortcuts"));
    facts.remoteDesktopPortal =
        portalInterfaceVersion(QStringLiteral("org.freedesktop.portal.RemoteDesktop"));
    const DesktopName desktop(facts.desktop);
    if (desktop.isGnome()) {
      probeGnome(facts, withShortcuts);
    }
    if (desktop.isKde()) {
      facts.kdeGlobalAccel = KGlobalAccelKeySource::isAvailable();
      // The value is 0 when KDE_SESSION_VERSION is unset or not a number.
      facts.kdeSessionVersion = qEnvironmentVariableIntValue("KDE_SESSION_VERSION");
    }
  }
  // These probes run in every session type, including none.
  probeKeyboards(facts);
  probeInputGroup(facts);
  facts.uinputWritable = ::access("/dev/uinput", W_OK) == 0;
  facts.wtype = onPath("wtype");
  // The clipboard path needs both tools, so one without the other counts as missing.
  facts.wlCopy = onPath("wl-copy") && onPath("wl-paste");
  return facts;
}

}  // namespace murmelo

#include "app/SessionDevices.h"

#include "hotkey/HotkeyManager.h"
#include "core/Log.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/clipboard/KeystrokeRoute.h"
#include "platform/clipboard/OnDemandKeyboard.h"
#include "platform/desktop/DesktopProbe.h"
#include "platform/clipboard/X11PastePlatform.h"
#include "platform/fakeinput/KwinFakeInput.h"
#include "platform/gnome/MutterRemoteDesktopKeyboard.h"
#include "platform/gnome/ShellExtension.h"
#include "platform/gnome/ShellExtensionKeySource.h"
#include "platform/portal/GlobalShortcutsKeySource.h"
#include "platform/portal/RemoteDesktopKeyboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>
#include <vector>

namespace murmelo {
namespace {

using namespace std::chrono_literals;
constexpr auto kXWaylandClipboardSettle = 300ms;

// Where the RemoteDesktop portal's restore token is kept between runs: readable by the user
// alone, since it stands for the consent to type into every window.
QString restoreTokenFile() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
         QStringLiteral("/remote-desktop-token");
}

QString loadRestoreToken() {
  QFile file(restoreTokenFile());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).trimmed();
}

void saveRestoreToken(const QString& token) {
  if (token.isEmpty()) return;
  QDir().mkpath(QFileInfo(restoreTokenFile()).path());
  QSaveFile file(restoreTokenFile());
  if (!file.open(QIODevice::WriteOnly)) return;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(token.toUtf8());
  if (!file.commit())
    log(QStringLiteral("RemoteDesktop restore token not kept"), file.errorString());
}

std::unique_ptr<PastePlatform> throughRemoteDesktop(std::unique_ptr<PastePlatform>& inner) {
  QString error;
  QString token = loadRestoreToken();
  std::shared_ptr<RemoteDesktopKeyboard> keyboard = RemoteDesktopKeyboard::open(error, &token);
  if (!keyboard) {
    log(QStringLiteral("RemoteDesktop portal keyboard unavailable"), error);
    return nullptr;
  }
  // The desktop asks for consent once: the next start shows the portal this token.
  saveRestoreToken(token);
  keyboard->onRestoreToken = &saveRestoreToken;
  return std::make_unique<KeystrokeRoute>(
      std::move(inner), QStringLiteral("the RemoteDesktop portal"),
      [keyboard](int code, bool down, QString& why) { return keyboard->key(code, down, why); });
}

std::unique_ptr<PastePlatform> throughFakeInput(std::unique_ptr<PastePlatform>& inner) {
  std::shared_ptr<KwinFakeInput> input =
      KwinFakeInput::connect(QStringLiteral("types the paste keystroke after dictation"));
  if (!input) {
    log(QStringLiteral("KWin fake input unavailable"),
        QStringLiteral("the compositor does not offer it to this program"));
    return nullptr;
  }
  return std::make_unique<KeystrokeRoute>(std::move(inner), QStringLiteral("KWin fake input"),
                                          [input](int code, bool down, QString& why) {
                                            if (input->key(code, down)) return true;
                                            why = QStringLiteral("the compositor went away");
                                            return false;
                                          });
}

std::unique_ptr<PastePlatform> throughMutter(std::unique_ptr<PastePlatform>& inner,
                                             std::chrono::milliseconds settle, bool innerOnlyX11) {
  QString error;
  std::shared_ptr<MutterRemoteDesktopKeyboard> keyboard = MutterRemoteDesktopKeyboard::open(error);
  if (!keyboard) {
    log(QStringLiteral("mutter remote-desktop keyboard unavailable"), error);
    return nullptr;
  }
  auto route = std::make_unique<KeystrokeRoute>(
      std::move(inner), QStringLiteral("mutter's remote desktop"),
      [keyboard](int code, bool down, QString& why) { return keyboard->key(code, down, why); },
      settle);
  route->setInnerReachesOnlyX11Windows(innerOnlyX11);
  return route;
}

// mutter's keyboard as the extension's stand-in: its session (and GNOME's screen-sharing
// indicator with it) is opened at the first keystroke the extension cannot type, and the
// route behind the extension; nothing when mutter is not there at all.
std::unique_ptr<PastePlatform> throughMutterOnDemand(std::unique_ptr<PastePlatform>& inner,
                                                     std::shared_ptr<OnDemandKeyboard>& keyboard,
                                                     bool innerOnlyX11) {
  if (!MutterRemoteDesktopKeyboard::isAvailable()) return nullptr;
  keyboard = std::make_shared<OnDemandKeyboard>(
      [](QString& error) -> std::optional<OnDemandKeyboard::Session> {
        std::shared_ptr<MutterRemoteDesktopKeyboard> session =
            MutterRemoteDesktopKeyboard::open(error);
        if (!session) {
          log(QStringLiteral("mutter remote-desktop keyboard unavailable"), error);
          return std::nullopt;
        }
        return
            [session](int code, bool down, QString& why) { return session->key(code, down, why); };
      });
  auto route = std::make_unique<KeystrokeRoute>(
      std::move(inner), QStringLiteral("mutter's remote desktop"),
      [keyboard](int code, bool down, QString& why) { return keyboard->key(code, down, why); });
  route->setInnerReachesOnlyX11Windows(innerOnlyX11);
  return route;
}

// `standIn`, when there is one, is closed once the extension types again.
std::unique_ptr<PastePlatform> throughShellExtension(std::unique_ptr<PastePlatform>& inner,
                                                     std::chrono::milliseconds settle,
                                                     bool innerOnlyX11,
                                                     std::shared_ptr<OnDemandKeyboard> standIn) {
  auto route = std::make_unique<KeystrokeRoute>(
      std::move(inner), QStringLiteral("the GNOME Shell extension"),
      [standIn](int code, bool down, QString& why) {
        if (!ShellExtension::call(QStringLiteral("PressKey"), {uint(code), down}, why))
          return false;
        if (standIn && !down) standIn->close();
        return true;
      },
      settle);
  // XWayland's active window misses every native Wayland window: the shell sees them all,
  // so a terminal there gets Ctrl+Shift+V.
  route->setFrontApplication(&ShellExtension::frontWindow);
  route->setInnerReachesOnlyX11Windows(innerOnlyX11);
  return route;
}

// The clipboard of the chosen path: XWayland's for a program running there (GNOME),
// else the session's own.
std::unique_ptr<PastePlatform> clipboardPlatform(const SessionPaths& paths) {
  if (paths.clipboard.path == ClipboardPath::xwaylandSelection) {
    auto x11 = std::make_unique<X11PastePlatform>();
    if (x11->isConnected()) return x11;
    log(QStringLiteral("XWayland clipboard unavailable"), QStringLiteral("cannot connect"));
  }
  return createPastePlatform();
}

}  // namespace

SessionPaths currentSessionPaths() {
  return SessionPaths::choose(probeDesktop());
}

bool sessionCanObserveKeys() {
  return SessionPaths::choose(probeDesktop(/*withShortcuts=*/false)).canObserveKeys();
}

std::unique_ptr<KeySource> createSessionKeySource(const Preferences& preferences,
                                                  const SessionPaths& paths) {
  const Preferences* prefs = &preferences;
  auto keycode = [prefs] {
    return HotkeyManager::optionFor(prefs->string(keys::hotkeyKeyID)).keycode;
  };
  std::vector<std::unique_ptr<KeySource>> candidates;
  if (paths.key.path == KeyPath::globalShortcutsPortal) {
    candidates.push_back(
        std::make_unique<GlobalShortcutsKeySource>(keycode, portalTriggerFor(keycode())));
  } else if (paths.key.path == KeyPath::shellExtension) {
    candidates.push_back(
        std::make_unique<ShellExtensionKeySource>(keycode, shellAcceleratorFor(keycode())));
  } else {
    return createSystemKeySource();
  }
  candidates.push_back(createSystemKeySource());
  return firstAvailableKeySource(std::move(candidates));
}

std::unique_ptr<PastePlatform> createSessionPastePlatform(const SessionPaths& paths) {
  std::unique_ptr<PastePlatform> platform = clipboardPlatform(paths);
  const bool xwayland = paths.clipboard.path == ClipboardPath::xwaylandSelection;
  // mutter takes the XWayland clipboard over for Wayland applications only after asking
  // this process for its types.
  const auto settle = paths.clipboard.path == ClipboardPath::xwaylandSelection
                          ? kXWaylandClipboardSettle
                          : std::chrono::milliseconds(0);
  if (paths.keystroke.path == KeystrokePath::shellExtension) {
    // mutter's keyboard behind the extension's, for an extension switched off mid-session.
    bool innerOnlyX11 = xwayland;
    std::shared_ptr<OnDemandKeyboard> standIn;
    if (auto mutter = throughMutterOnDemand(platform, standIn, xwayland)) {
      platform = std::move(mutter);
      innerOnlyX11 = false;
    }
    return throughShellExtension(platform, settle, innerOnlyX11, std::move(standIn));
  }
  // Each route falls through to the next when the desktop refuses it.
  if (paths.keystroke.path == KeystrokePath::mutterRemoteDesktop) {
    if (auto routed = throughMutter(platform, settle, xwayland)) return routed;
  }
  // KDE: the fake input and the portal, the chosen one first and the other behind it.
  if (paths.keystroke.path == KeystrokePath::kdeFakeInput) {
    if (auto routed = throughFakeInput(platform)) return routed;
    if (auto routed = throughRemoteDesktop(platform)) return routed;
  }
  if (paths.keystroke.path == KeystrokePath::remoteDesktopPortal) {
    if (auto routed = throughRemoteDesktop(platform)) return routed;
    if (auto routed = throughFakeInput(platform)) return routed;
  }
  return platform;
}

}  // namespace murmelo

/*
 * Turns gathered facts about the desktop, sound, speech model, account and running instance into
 * an ordered list of checks. Each check carries a verdict and a detail line, and a suggested fix
 * unless it passed. diagnose chooses the session paths once and passes them to the key, paste and
 * overlay checks, whose passed-over alternatives travel with the result. dictationCanWork treats
 * any fail as blocking. formatReport and formatJsonReport render the same list as aligned text or
 * as JSON, each ending with that overall answer.
 */
#include "diagnostics/Doctor.h"

#include "platform/desktop/DesktopName.h"
#include "platform/desktop/SessionPaths.h"
#include "platform/gnome/ShellExtension.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace murmelo {
namespace {

const QString kJoinInputGroup = QStringLiteral(
    "Join the input group (sudo usermod -aG input $USER) and log in again, or bind "
    "`murmelo dictate toggle` to a key in your compositor (man murmelo, KEYS ON WAYLAND).");

// An ok verdict drops any fix given, so a passing row never prints an arrow line. passedOver
// starts empty and only pathCheck and pasteCheck fill it.
DoctorCheck check(const char* id, const char* name, Verdict verdict, QString detail,
                  QString fix = {}) {
  return {QString::fromLatin1(id),
          QString::fromLatin1(name),
          verdict,
          std::move(detail),
          verdict == Verdict::ok ? QString() : std::move(fix),
          QStringList()};
}

// The detail reads "X11 (GNOME)" when a desktop name is known and plain "X11" when it is empty.
DoctorCheck sessionCheck(const DesktopFacts& d) {
  const QString desktop = d.desktop.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(d.desktop);
  switch (d.session) {
    case SessionType::x11:
      return check("session", "Session", Verdict::ok, "X11" + desktop);
    case SessionType::wayland:
      return check("session", "Session", Verdict::ok, "Wayland" + desktop);
    case SessionType::none:
      break;
  }
  // Reached for SessionType::none and for any value outside the enumerators.
  return check("session", "Session", Verdict::fail,
               QStringLiteral("no graphical session: neither WAYLAND_DISPLAY nor DISPLAY is set"),
               QStringLiteral("Run Murmelo inside your desktop session."));
}

// For example: "evdev: 1 of 3 keyboards under /dev/input readable".
QString keyboardsDetail(const DesktopFacts& d) {
  return QStringLiteral("evdev: %1 of %2 keyboards under /dev/input readable")
      .arg(d.readableKeyboards)
      .arg(d.keyboards);
}

// A check naming the path taken, and the preferred ones passed over with their reasons.
template <typename Path>
DoctorCheck pathCheck(const char* id, const char* name, Verdict verdict,
                      const PathChoice<Path>& choice, QString detail, QString fix = {}) {
  DoctorCheck c = check(id, name, verdict, std::move(detail), std::move(fix));
  // The rejected alternatives go along so the report can print one "not taken" line for each.
  c.passedOver = choice.passedOver;
  return c;
}

// Both a Wayland session and a desktop name recognised as GNOME are required; GNOME on X11 does
// not count.
bool isGnomeWayland(const DesktopFacts& d) {
  return d.session == SessionType::wayland && DesktopName(d.desktop).isGnome();
}

// On GNOME the shell extension gives hold-to-talk: what keeps it from doing so, and the cure.
QString gnomeExtensionFix(const DesktopFacts& d) {
  QString problem = d.shellExtensionProblem;
  // Guarded for an empty problem. The capital makes the problem read as a sentence ahead of ". "
  // and the extension's remedy.
  if (!problem.isEmpty()) problem[0] = problem[0].toUpper();
  return problem + QStringLiteral(". ") +
         ShellExtension::remedy(d.shellExtensionState, d.gnomeShellVersion);
}

// A desktop shortcut only warns, since toggling works without hold-to-talk. Any other chosen path
// passes. With no path, the causes are tried in a fixed order: X11, a group membership not yet in
// effect, no keyboards, GNOME on Wayland, then the generic input-group advice.
DoctorCheck keysCheck(const DesktopFacts& d, const PathChoice<KeyPath>& key) {
  auto keys = [&](Verdict verdict, QString detail, QString fix = {}) {
    return pathCheck("keys", "Key source", verdict, key, std::move(detail), std::move(fix));
  };
  if (key.path == KeyPath::desktopShortcut) {
    return keys(Verdict::warn, key.description,
                isGnomeWayland(d)
                    ? QStringLiteral("Toggle works; for hold-to-talk: ") + gnomeExtensionFix(d)
                    : QStringLiteral("Toggle works; for hold-to-talk join the input group "
                                     "(sudo usermod -aG input $USER) and log in again."));
  }
  // Every path except none and desktopShortcut has passed by here.
  if (key.path != KeyPath::none) return keys(Verdict::ok, key.description);
  if (d.session == SessionType::x11) {
    return keys(Verdict::fail,
                QStringLiteral("the X server has no XInput2 and no keyboard is readable"),
                QStringLiteral("Use an X server with the XInput extension (every current "
                               "one has it), or join the input group."));
  }
  QString detail = keyboardsDetail(d);
  // The user is listed in the group, but this login session predates the change, so only logging
  // in again helps.
  if (d.inputGroupConfigured && !d.inputGroupInSession) {
    return keys(Verdict::fail,
                detail + QStringLiteral("; you were added to the input group after logging in"),
                QStringLiteral("Log out and in again so the input group takes effect."));
  }
  // Already in the group yet no keyboard is found, so joining the group would not help; a
  // compositor binding is the way out.
  if (d.keyboards == 0 && d.inputGroupInSession) {
    return keys(Verdict::fail, detail + QStringLiteral("; no keyboard found"),
                QStringLiteral("Bind `murmelo dictate toggle` to a key in your compositor "
                               "(man murmelo, KEYS ON WAYLAND)."));
  }
  // On GNOME Wayland the shell extension, or the toggle-only GNOME shortcut, is offered instead of
  // joining the group.
  if (isGnomeWayland(d)) {
    return keys(Verdict::fail, detail + QStringLiteral("; not in the input group"),
                gnomeExtensionFix(d) +
                    QStringLiteral(" Or add the GNOME shortcut in Murmelo's Settings → Hotkey "
                                   "(one click; it toggles dictation)."));
  }
  return keys(Verdict::fail, detail + QStringLiteral("; not in the input group"), kJoinInputGroup);
}

// X11 needs XTEST. On Wayland, a compositor with the virtual-keyboard protocol needs only wtype;
// otherwise access to /dev/uinput is the remaining route.
QString missingKeystrokeFix(const DesktopFacts& d) {
  if (d.session == SessionType::x11) {
    return QStringLiteral(
        "Enable the XTEST extension of the X server, or paste with Ctrl+V "
        "yourself.");
  }
  if (d.virtualKeyboardProtocol) return QStringLiteral("Install wtype (sudo apt install wtype).");
  return QStringLiteral(
      "Allow your user to write /dev/uinput (a udev rule giving the input "
      "group access, then log in again), or paste with Ctrl+V.");
}

// A missing keystroke path only warns, because the text still reaches the clipboard for a manual
// paste. A missing session or clipboard path fails. The detail joins the two descriptions with ",
// ".
DoctorCheck pasteCheck(const DesktopFacts& d, const SessionPaths& paths) {
  if (d.session == SessionType::none) {
    return check("paste", "Paste", Verdict::fail, QStringLiteral("no session to paste into"),
                 QStringLiteral("Run Murmelo inside your desktop session."));
  }
  if (paths.clipboard.path == ClipboardPath::none) {
    return check("paste", "Paste", Verdict::fail, paths.clipboard.description,
                 QStringLiteral("Install wl-clipboard (sudo apt install wl-clipboard)."));
  }
  const QString clipboard = paths.clipboard.description + QStringLiteral(", ");
  DoctorCheck c =
      paths.keystroke.path == KeystrokePath::none
          ? check("paste", "Paste", Verdict::warn, clipboard + paths.keystroke.description,
                  missingKeystrokeFix(d))
          : check("paste", "Paste", Verdict::ok, clipboard + paths.keystroke.description);
  // Keystroke alternatives are listed before clipboard ones.
  c.passedOver = paths.keystroke.passedOver + paths.clipboard.passedOver;
  return c;
}

DoctorCheck overlayCheck(const PathChoice<OverlayPath>& overlay) {
  // A plain Wayland window may take keyboard focus when it appears, hence the warning.
  if (overlay.path == OverlayPath::waylandWindow) {
    return pathCheck("overlay", "Overlay", Verdict::warn, overlay, overlay.description,
                     QStringLiteral("Dictation still types where the focus lands; click back "
                                    "into your application if the overlay took it."));
  }
  return pathCheck("overlay", "Overlay", Verdict::ok, overlay, overlay.description);
}

// Only X11 passes. Wayland warns because it cannot tell which window is in front. A missing
// session warns here too, leaving the fail to the session check.
DoctorCheck terminalsCheck(const DesktopFacts& d) {
  if (d.session == SessionType::x11) {
    return check("terminals", "Terminals", Verdict::ok,
                 QStringLiteral("terminals are recognised and get Ctrl+Shift+V"));
  }
  if (d.session != SessionType::wayland) {
    return check("terminals", "Terminals", Verdict::warn,
                 QStringLiteral("no session to paste into"),
                 QStringLiteral("Run Murmelo inside your desktop session."));
  }
  return check("terminals", "Terminals", Verdict::warn,
               QStringLiteral("Wayland does not tell which window is in front: terminals get "
                              "Ctrl+V like every other window"),
               QStringLiteral("Bind Ctrl+V to paste in your terminal, or press Ctrl+Shift+V "
                              "yourself while the text is on the clipboard."));
}

// clipboardManager is tri-state: unknown and absent both warn, present passes, and this check
// never fails.
DoctorCheck clipboardManagerCheck(const DesktopFacts& d) {
  if (!d.clipboardManager) {
    return check("clipboard-manager", "Clipboard manager", Verdict::warn,
                 QStringLiteral("cannot be told on this desktop"),
                 QStringLiteral("None needed; with one, your own clipboard survives "
                                "applications that quit."));
  }
  if (*d.clipboardManager) {
    return check("clipboard-manager", "Clipboard manager", Verdict::ok,
                 QStringLiteral("present; dictated text is marked so it keeps no copy"));
  }
  return check("clipboard-manager", "Clipboard manager", Verdict::warn,
               QStringLiteral("none: what an application copied is gone when it quits"),
               QStringLiteral("Optional: install one (your desktop's, or parcellite/copyq)."));
}

DoctorCheck secretsCheck(const DoctorFacts& f) {
  if (f.secretServiceReachable) {
    return check("secrets", "Secret Service", Verdict::ok, QStringLiteral("reachable"));
  }
  QString detail = QStringLiteral("not reachable, so no sign-in can be kept");
  // Any error text from the probe is appended after a colon.
  if (!f.secretServiceError.isEmpty()) detail += ": " + f.secretServiceError;
  return check("secrets", "Secret Service", Verdict::fail, detail,
               QStringLiteral("Install and unlock a keyring (gnome-keyring or KWallet) in this "
                              "session."));
}

// Checked in order: server reachable, a capture source, whether a level test ran, whether it
// recorded, then the peak level. Without a test a found source passes.
DoctorCheck soundCheck(const SoundServerFacts& s) {
  if (!s.serverReachable) {
    QString detail = QStringLiteral("no sound server");
    if (!s.error.isEmpty()) detail += ": " + s.error;
    return check("sound", "Microphone", Verdict::fail, detail,
                 QStringLiteral("Start PipeWire or PulseAudio (systemctl --user start "
                                "pipewire-pulse, or pulseaudio --start)."));
  }
  if (s.defaultSource.isEmpty()) {
    return check("sound", "Microphone", Verdict::fail,
                 s.serverName + QStringLiteral(": no capture device"),
                 QStringLiteral("Connect a microphone and choose it in the sound settings."));
  }
  const QString where = s.serverName + QStringLiteral(", source ") + s.defaultSource;
  if (!s.levelTested) return check("sound", "Microphone", Verdict::ok, where);
  if (!s.peakDbfs) {
    QString detail = where + QStringLiteral("; the level test could not record");
    if (!s.error.isEmpty()) detail += ": " + s.error;
    return check("sound", "Microphone", Verdict::fail, detail,
                 QStringLiteral("Check in the sound settings that the source can record."));
  }
  // The peak is printed with no decimals, so -23.6 becomes "-24 dBFS". A non-finite peak, such as
  // minus infinity for digital silence, prints as "silence".
  const QString level = std::isfinite(*s.peakDbfs)
                            ? QStringLiteral("%1 dBFS").arg(*s.peakDbfs, 0, 'f', 0)
                            : QStringLiteral("silence");
  // Minus infinity is below any finite threshold, so a silent recording always warns.
  if (*s.peakDbfs < kSilentMicrophoneDbfs) {
    return check("sound", "Microphone", Verdict::warn,
                 where + QStringLiteral("; 1 s level test peaked at ") + level,
                 QStringLiteral("Unmute the microphone or raise its level in the sound "
                                "settings, then speak during the test."));
  }
  return check("sound", "Microphone", Verdict::ok,
               where + QStringLiteral("; 1 s level test peaked at ") + level);
}

// Checked in order: installed, loads, then speed. Only a measured real-time factor above
// kSlowRealTimeFactor warns; for example 0.35 prints as "0.35× real time".
DoctorCheck modelCheck(const DoctorFacts::Model& m) {
  if (!m.installed) {
    return check("model", "Speech model", Verdict::fail,
                 m.variant + QStringLiteral(" is not installed"),
                 QStringLiteral("Download it in Settings, or run `murmelo models download %1`.")
                     .arg(m.variant));
  }
  if (m.loadError) {
    return check(
        "model", "Speech model", Verdict::fail,
        m.variant + QStringLiteral(" does not load: ") + *m.loadError,
        QStringLiteral("Download it again (`murmelo models download %1`).").arg(m.variant));
  }
  // Which engine the file went to, since both families share the one entry point.
  const QString loaded =
      m.family.isEmpty() ? m.variant : QStringLiteral("%1 (%2 engine)").arg(m.variant, m.family);
  if (!m.realTimeFactor) {
    return check("model", "Speech model", Verdict::ok, loaded + QStringLiteral(" loads"));
  }
  const QString detail = QStringLiteral("%1 loads; transcribes at %2× real time on this machine")
                             .arg(loaded)
                             .arg(*m.realTimeFactor, 0, 'f', 2);
  if (*m.realTimeFactor > kSlowRealTimeFactor) {
    return check("model", "Speech model", Verdict::warn, detail,
                 QStringLiteral("Choose a smaller model in Settings for quicker text."));
  }
  return check("model", "Speech model", Verdict::ok, detail);
}

DoctorCheck accountCheck(const DoctorFacts::Account& a) {
  // Only an explicit false counts as unreachable; anything else is treated as reachable.
  const bool unreachable = a.serviceReachable == false;
  const QString service =
      unreachable ? QStringLiteral("; the account service at %1 is not reachable").arg(a.serviceUrl)
                  : QString();
  // Signed out fails whether or not the service is reachable; the fix depends on whether the
  // network is the first thing to check.
  if (!a.signedIn) {
    return check("account", "Account", Verdict::fail, QStringLiteral("signed out") + service,
                 unreachable ? QStringLiteral("Check the network, then sign in from the tray "
                                              "menu.")
                             : QStringLiteral("Sign in from the tray menu (or `murmelo account "
                                              "sign-in EMAIL`)."));
  }
  const QString who = QStringLiteral("signed in as ") + a.email;
  // Signed in but unreachable only warns, since dictation continues meanwhile.
  if (unreachable) {
    return check("account", "Account", Verdict::warn, who + service,
                 QStringLiteral("Check the network; dictation goes on meanwhile."));
  }
  return check("account", "Account", Verdict::ok, who);
}

// Only on passes. Both off states warn rather than fail, with a fix that depends on where
// autostart was turned off.
DoctorCheck autostartCheck(DoctorFacts::Autostart autostart) {
  switch (autostart) {
    case DoctorFacts::Autostart::on:
      return check("autostart", "Start at login", Verdict::ok, QStringLiteral("on"));
    case DoctorFacts::Autostart::turnedOffByUser:
      return check(
          "autostart", "Start at login", Verdict::warn,
          QStringLiteral("turned off in the desktop's start-up settings"),
          QStringLiteral("Turn Murmelo on again in your desktop's start-up applications."));
    case DoctorFacts::Autostart::off:
      break;
  }
  // Reached for off and for any value outside the enumerators.
  return check("autostart", "Start at login", Verdict::warn, QStringLiteral("off"),
               QStringLiteral("Turn on \"Launch at login\" in Settings so the key works after "
                              "every login."));
}

DoctorCheck instanceCheck(bool running) {
  if (running) {
    return check("instance", "Running", Verdict::ok,
                 QStringLiteral("Murmelo answers on the session bus"));
  }
  return check("instance", "Running", Verdict::fail, QStringLiteral("Murmelo is not running"),
               QStringLiteral("Start Murmelo from the application menu, or run `murmelo`."));
}

}  // namespace

// Always twelve checks in this fixed order, which is the report order. The paths are chosen once
// so the key, paste and overlay checks agree.
QList<DoctorCheck> diagnose(const DoctorFacts& facts) {
  const DesktopFacts& d = facts.desktop;
  const SessionPaths paths = SessionPaths::choose(d);
  return {sessionCheck(d),
          keysCheck(d, paths.key),
          pasteCheck(d, paths),
          overlayCheck(paths.overlay),
          terminalsCheck(d),
          clipboardManagerCheck(d),
          secretsCheck(facts),
          soundCheck(facts.sound),
          modelCheck(facts.model),
          accountCheck(facts.account),
          autostartCheck(facts.autostart),
          instanceCheck(facts.instanceRunning)};
}

// An empty list counts as able to work.
bool dictationCanWork(const QList<DoctorCheck>& checks) {
  return std::none_of(checks.begin(), checks.end(),
                      [](const DoctorCheck& c) { return c.verdict == Verdict::fail; });
}

QByteArray formatReport(const QList<DoctorCheck>& checks) {
  qsizetype width = 0;
  // The widest name sets the name column; with the names used here, "Clipboard manager" makes it
  // 17.
  for (const DoctorCheck& c : checks) width = std::max(width, c.name.size());
  QString out;
  for (const DoctorCheck& c : checks) {
    // Negative field widths left-align: the verdict is padded to 4, then two spaces, the name
    // padded to width, two spaces and the detail.
    out += QStringLiteral("%1  %2  %3\n")
               .arg(verdictName(c.verdict), -4)
               .arg(c.name, -int(width))
               .arg(c.detail);
    // width + 8 covers the 4-character verdict and both two-space gaps, so continuation lines
    // start under the detail column; for width 17 that is 25 spaces.
    const QString indent(int(width) + 8, ' ');
    for (const QString& passed : c.passedOver)
      out += indent + QStringLiteral("not taken: ") + passed + '\n';
    if (!c.fix.isEmpty()) out += indent + QStringLiteral("→ ") + c.fix + '\n';
  }
  out += dictationCanWork(checks)
             ? QStringLiteral("\nDictation can work on this desktop.\n")
             : QStringLiteral("\nDictation cannot work until every FAIL above is fixed.\n");
  // UTF-8 keeps the arrow and the × sign intact.
  return out.toUtf8();
}

QByteArray formatJsonReport(const QList<DoctorCheck>& checks) {
  QJsonArray array;
  for (const DoctorCheck& c : checks) array.append(c.toJson());
  // "ok" carries the same verdict as the closing line of the text report.
  const QJsonObject root{{"ok", dictationCanWork(checks)}, {"checks", array}};
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace murmelo

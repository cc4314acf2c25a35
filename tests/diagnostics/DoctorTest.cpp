/*
 * Tests diagnose, which turns a DoctorFacts description of the desktop into an ordered list of
 * checks, each with a verdict, a detail and a fix. Builders make healthy X11, Wayland and GNOME
 * facts. Each case changes one fact and expects a given verdict and phrase on one check.
 * dictationCanWork is false exactly when some check fails, and formatReport and formatJsonReport
 * render the same checks as text and JSON.
 */
#include "diagnostics/Doctor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace murmelo {
namespace {

// A desktop where everything dictation needs is in place, on X11.
DoctorFacts healthyX11() {
  // Every fact set so that each check returns ok.
  DoctorFacts f;
  f.desktop.session = SessionType::x11;
  f.desktop.desktop = "XFCE";
  f.desktop.xinputVersion = "2.4";
  f.desktop.xtest = true;
  f.desktop.clipboardManager = true;
  f.secretServiceReachable = true;
  f.sound = {true, "pulseaudio 16.1", {}, "mic", true, -20.0};
  f.model = {"openai_whisper-base", true, std::nullopt, 0.3, "whisper"};
  f.account = {true, "ada@example.org", true, "http://127.0.0.1:8787"};
  f.autostart = DoctorFacts::Autostart::on;
  f.instanceRunning = true;
  return f;
}

// The same on a Wayland compositor with no device access for the user.
DoctorFacts healthyWayland() {
  // Takes the X11 facts and swaps in the Wayland ones. XInput2 and the clipboard manager are reset
  // to unknown, because the Wayland checks do not use them.
  DoctorFacts f = healthyX11();
  f.desktop.session = SessionType::wayland;
  f.desktop.xinputVersion.reset();
  f.desktop.xtest = false;
  f.desktop.clipboardManager.reset();
  f.desktop.keyboards = 1;
  f.desktop.readableKeyboards = 1;
  f.desktop.inputGroupInSession = f.desktop.inputGroupConfigured = true;
  f.desktop.wlCopy = true;
  f.desktop.uinputWritable = true;
  f.desktop.layerShell = f.desktop.dataControl = true;
  return f;
}

// GNOME's Wayland session, where the program can read no keyboard device itself.
DoctorFacts gnomeWithoutKeyboardAccess() {
  DoctorFacts f = healthyWayland();
  f.desktop.desktop = "GNOME";
  // No keyboard readable even with the group flags set, so key access rests on the GNOME paths.
  f.desktop.readableKeyboards = 0;
  return f;
}

// A missing id adds a test failure and returns a default check, so the loop can go on.
DoctorCheck find(const QList<DoctorCheck>& checks, const QString& id) {
  for (const DoctorCheck& c : checks) {
    if (c.id == id) return c;
  }
  ADD_FAILURE() << "no check " << id.toStdString();
  return {};
}

TEST(Doctor, HealthyDesktopsPassEveryCheckInOrder) {
  for (const DoctorFacts& facts : {healthyX11(), healthyWayland()}) {
    const QList<DoctorCheck> checks = diagnose(facts);
    QStringList ids;
    for (const DoctorCheck& c : checks) {
      ids << c.id;
      if (c.id == "terminals" || c.id == "clipboard-manager") continue;  // Wayland cannot tell
      EXPECT_EQ(c.verdict, Verdict::ok) << c.id.toStdString() << ": " << c.detail.toStdString();
      EXPECT_TRUE(c.fix.isEmpty()) << c.id.toStdString();
    }
    // The checks must always come in this order of twelve ids.
    EXPECT_EQ(ids,
              QStringList({"session", "keys", "paste", "overlay", "terminals", "clipboard-manager",
                           "secrets", "sound", "model", "account", "autostart", "instance"}));
    EXPECT_TRUE(dictationCanWork(checks));
  }
}

struct Case {
  const char* name;
  std::function<DoctorFacts()> facts;
  const char* check;
  Verdict verdict;
  // Compared against the detail and the fix joined with a space, so the phrase may be in either.
  const char* inDetailOrFix;  // a phrase the user must see
};

const Case kCases[] = {
    {"no session",
     [] {
       auto f = healthyX11();
       f.desktop.session = SessionType::none;
       return f;
     },
     "session", Verdict::fail, "desktop session"},
    {"X11 without XInput2 falls back to readable keyboards",
     [] {
       auto f = healthyX11();
       f.desktop.xinputVersion.reset();
       // With no XInput2, evdev is used: 2 readable out of 2 is reported as "2 of 2 keyboards".
       f.desktop.keyboards = f.desktop.readableKeyboards = 2;
       return f;
     },
     "keys", Verdict::ok, "2 of 2 keyboards"},
    {"Wayland, keyboards unreadable, not in the group",
     [] {
       auto f = healthyWayland();
       f.desktop.readableKeyboards = 0;
       // Not in the input group at all, so the advice falls back to binding the toggle command.
       f.desktop.inputGroupInSession = f.desktop.inputGroupConfigured = false;
       return f;
     },
     "keys", Verdict::fail, "murmelo dictate toggle"},
    {"Wayland, added to the group after login",
     [] {
       auto f = healthyWayland();
       f.desktop.readableKeyboards = 0;
       // Configured but not yet in the session's groups, so only a new login helps.
       f.desktop.inputGroupInSession = false;
       return f;
     },
     "keys", Verdict::fail, "Log out and in again"},
    {"GNOME without device access offers its one-click shortcut",
     [] {
       auto f = gnomeWithoutKeyboardAccess();
       f.desktop.inputGroupInSession = f.desktop.inputGroupConfigured = false;
       return f;
     },
     "keys", Verdict::fail, "Settings → Hotkey"},
    {"GNOME's shortcut toggles, which is not hold-to-talk",
     [] {
       auto f = gnomeWithoutKeyboardAccess();
       // A shortcut is bound, but it can only toggle, so the result is a warning, not a fail.
       f.desktop.dictateShortcut = "<Control><Alt>space";
       return f;
     },
     "keys", Verdict::warn, "<Control><Alt>space runs `murmelo dictate toggle`"},
    {"GNOME's shortcut toggles; the extension would give hold-to-talk",
     [] {
       auto f = gnomeWithoutKeyboardAccess();
       f.desktop.dictateShortcut = "<Control><Alt>space";
       f.desktop.shellExtensionState = ShellExtensionState::disabled;
       // The problem text is repeated after "hold-to-talk: " with its first letter made uppercase.
       f.desktop.shellExtensionProblem = "the GNOME Shell extension is installed but not enabled";
       return f;
     },
     "keys", Verdict::warn, "hold-to-talk: The GNOME Shell extension is installed but not enabled"},
    {"GNOME with the extension: hold-to-talk through it",
     [] {
       auto f = gnomeWithoutKeyboardAccess();
       // With no extension problem, the extension gives press and release, so the check is ok.
       f.desktop.shellExtensionProblem.clear();
       return f;
     },
     "keys", Verdict::ok, "GNOME Shell extension (press and release)"},
    {"a compositor without layer-shell or XWayland: the overlay takes the focus",
     [] {
       auto f = healthyWayland();
       f.desktop.layerShell = false;
       return f;
     },
     "overlay", Verdict::warn, "takes the focus"},
    {"X11 without XTest keeps the text on the clipboard",
     [] {
       auto f = healthyX11();
       f.desktop.xtest = false;
       return f;
     },
     "paste", Verdict::warn, "stays on the clipboard"},
    {"Wayland without wl-clipboard",
     [] {
       auto f = healthyWayland();
       f.desktop.wlCopy = false;
       return f;
     },
     "paste", Verdict::fail, "apt install wl-clipboard"},
    {"wlroots compositor, no uinput, wtype present",
     [] {
       auto f = healthyWayland();
       f.desktop.uinputWritable = false;
       // uinput is not writable, but the virtual-keyboard protocol and wtype are both there, so
       // wtype types the text.
       f.desktop.virtualKeyboardProtocol = f.desktop.wtype = true;
       return f;
     },
     "paste", Verdict::ok, "wtype"},
    {"wlroots compositor, no uinput, no wtype",
     [] {
       auto f = healthyWayland();
       f.desktop.uinputWritable = false;
       f.desktop.virtualKeyboardProtocol = true;
       return f;
     },
     "paste", Verdict::warn, "apt install wtype"},
    {"other compositor, no uinput: wtype would not help",
     [] {
       auto f = healthyWayland();
       f.desktop.uinputWritable = false;
       // wtype is installed, but without the protocol it cannot type, so the advice points to
       // /dev/uinput.
       f.desktop.wtype = true;
       return f;
     },
     "paste", Verdict::warn, "/dev/uinput"},
    {"Wayland terminals get Ctrl+V", [] { return healthyWayland(); }, "terminals", Verdict::warn,
     "Ctrl+Shift+V"},
    {"no clipboard manager",
     [] {
       auto f = healthyX11();
       f.desktop.clipboardManager = false;
       return f;
     },
     "clipboard-manager", Verdict::warn, "Optional"},
    {"no secret service",
     [] {
       auto f = healthyX11();
       f.secretServiceReachable = false;
       f.secretServiceError = "no session bus";
       return f;
     },
     "secrets", Verdict::fail, "no session bus"},
    {"sound server stopped",
     [] {
       auto f = healthyX11();
       // Clears every sound fact and sets only the error, as when the server cannot be reached.
       f.sound = {};
       f.sound.error = "Connection refused";
       return f;
     },
     "sound", Verdict::fail, "Connection refused"},
    {"no capture device",
     [] {
       auto f = healthyX11();
       f.sound.defaultSource.clear();
       return f;
     },
     "sound", Verdict::fail, "no capture device"},
    {"silent microphone",
     [] {
       auto f = healthyX11();
       // -inf dBFS means not one non-zero sample, which is reported as silence.
       f.sound.peakDbfs = -std::numeric_limits<double>::infinity();
       return f;
     },
     "sound", Verdict::warn, "silence"},
    {"level test could not record",
     [] {
       auto f = healthyX11();
       // A level test was asked for (levelTested is still true) but gave no peak, so it fails.
       f.sound.peakDbfs.reset();
       return f;
     },
     "sound", Verdict::fail, "could not record"},
    {"quick run skips the level test",
     [] {
       auto f = healthyX11();
       // With no level test, a missing peak is expected and the check passes.
       f.sound.levelTested = false;
       f.sound.peakDbfs.reset();
       return f;
     },
     "sound", Verdict::ok, "source mic"},
    {"model missing",
     [] {
       auto f = healthyX11();
       f.model.installed = false;
       return f;
     },
     "model", Verdict::fail, "murmelo models download openai_whisper-base"},
    {"model corrupt",
     [] {
       auto f = healthyX11();
       f.model.loadError = "bad magic";
       return f;
     },
     "model", Verdict::fail, "bad magic"},
    {"model slower than real time",
     [] {
       auto f = healthyX11();
       // The real-time factor is printed with two decimals, so 1.7 shows as 1.70×.
       f.model.realTimeFactor = 1.7;
       return f;
     },
     "model", Verdict::warn, "1.70×"},
    {"a Parakeet model names its engine",
     [] {
       auto f = healthyX11();
       f.model.variant = "nvidia_parakeet-tdt_ctc-110m_q8_0";
       f.model.family = "parakeet";
       return f;
     },
     "model", Verdict::ok, "nvidia_parakeet-tdt_ctc-110m_q8_0 (parakeet engine) loads"},
    {"signed out",
     [] {
       auto f = healthyX11();
       f.account.signedIn = false;
       return f;
     },
     "account", Verdict::fail, "Sign in"},
    {"signed in, service away",
     [] {
       auto f = healthyX11();
       f.account.serviceReachable = false;
       return f;
     },
     "account", Verdict::warn, "127.0.0.1:8787"},
    {"autostart turned off by the user",
     [] {
       auto f = healthyX11();
       f.autostart = DoctorFacts::Autostart::turnedOffByUser;
       return f;
     },
     "autostart", Verdict::warn, "start-up"},
    {"not running",
     [] {
       auto f = healthyX11();
       f.instanceRunning = false;
       return f;
     },
     "instance", Verdict::fail, "run `murmelo`"},
};

TEST(Doctor, EachProblemGivesItsVerdictAndTellsTheFix) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // facts() builds new facts for each case, so no change carries over to the next case.
    const QList<DoctorCheck> checks = diagnose(c.facts());
    const DoctorCheck check = find(checks, c.check);
    // Compares the verdict names so a failure message shows readable words.
    EXPECT_EQ(verdictName(check.verdict), verdictName(c.verdict)) << check.detail.toStdString();
    EXPECT_TRUE((check.detail + ' ' + check.fix).contains(QString::fromUtf8(c.inDetailOrFix)))
        << check.detail.toStdString() << " / " << check.fix.toStdString();
    // A fix is given exactly when the verdict is not ok.
    EXPECT_EQ(check.fix.isEmpty(), c.verdict == Verdict::ok);
    EXPECT_EQ(dictationCanWork(checks), c.verdict != Verdict::fail);
  }
}

TEST(Doctor, ReportsForPeopleAndScripts) {
  DoctorFacts facts = healthyX11();
  facts.model.installed = false;
  // Removing XInput2 makes evdev the key source and leaves the X11 path passed over, with its
  // reason.
  facts.desktop.xinputVersion.reset();
  facts.desktop.keyboards = facts.desktop.readableKeyboards = 1;
  const QList<DoctorCheck> checks = diagnose(facts);

  const QString text = QString::fromUtf8(formatReport(checks));
  EXPECT_TRUE(
      text.contains(QRegularExpression("^FAIL  Speech model +openai_whisper-base is not "
                                       "installed\n +→ Download it",
                                       QRegularExpression::MultilineOption)))
      << text.toStdString();
  // The path taken is named, and the preferred one passed over says why.
  EXPECT_TRUE(
      text.contains(QRegularExpression("^OK    Key source +evdev: 1 of 1 keyboards.*\n "
                                       "+not taken: X11 raw key events: no XInput2\n",
                                       QRegularExpression::MultilineOption)))
      << text.toStdString();
  // Any FAIL makes the report end with this line.
  EXPECT_TRUE(text.endsWith("Dictation cannot work until every FAIL above is fixed.\n"));

  const QJsonObject json = QJsonDocument::fromJson(formatJsonReport(checks)).object();
  // toBool(true) turns a missing "ok" field into a failure of this line.
  EXPECT_FALSE(json["ok"].toBool(true));
  const QJsonArray array = json["checks"].toArray();
  ASSERT_EQ(array.size(), checks.size());
  // Index 1 is "keys", which lists the one passed-over path.
  EXPECT_EQ(array[1].toObject()["passedOver"].toArray().size(), 1);
  // Index 8 is "model" in the fixed order: session, keys, paste, overlay, terminals,
  // clipboard-manager, secrets, sound, model.
  const QJsonObject model = array[8].toObject();
  EXPECT_EQ(model["id"].toString(), "model");
  EXPECT_EQ(model["verdict"].toString(), "FAIL");
  EXPECT_TRUE(model["fix"].toString().contains("models download"));
  // The session check passes, so its object has no fix field at all.
  EXPECT_FALSE(array[0].toObject().contains("fix"));
}

// Each state of the GNOME Shell extension gets its own advice: a new login cures only some,
// and a GNOME the extension was not made for needs the other form.
TEST(Doctor, EachShellExtensionStateHasItsOwnAdvice) {
  struct Case {
    ShellExtensionState state;
    int shellVersion;
    const char* says;
    const char* mustNotSay;
  };
  // wrongVersion appears twice: shell 48 must point to the modules folder and 44 to the legacy
  // one, never both.
  const Case cases[] = {
      {ShellExtensionState::notInstalled, 48, "Install the murmelo package", "no new login"},
      {ShellExtensionState::afterLogin, 48, "reads new extensions only when you log in", "Install"},
      {ShellExtensionState::disabled, 48, "no new login is needed", "log out"},
      {ShellExtensionState::failed, 48, "Switch it off and on again", "Install"},
      {ShellExtensionState::wrongVersion, 48, "/usr/share/murmelo/gnome-shell/modules/",
       "gnome-shell/legacy"},
      {ShellExtensionState::wrongVersion, 44, "/usr/share/murmelo/gnome-shell/legacy/",
       "gnome-shell/modules"},
      {ShellExtensionState::noAnswer, 48, "Switch it off and on again", "Install"},
  };
  for (const Case& c : cases) {
    DoctorFacts f = gnomeWithoutKeyboardAccess();
    // Without group access, the extension is the only hold-to-talk path, so each state must fail
    // the keys check.
    f.desktop.inputGroupInSession = f.desktop.inputGroupConfigured = false;
    f.desktop.shellExtensionState = c.state;
    f.desktop.gnomeShellVersion = c.shellVersion;
    f.desktop.shellExtensionProblem = "the GNOME Shell extension is not usable";
    const DoctorCheck keys = find(diagnose(f), "keys");
    SCOPED_TRACE(keys.fix.toStdString());
    EXPECT_EQ(keys.verdict, Verdict::fail);
    EXPECT_TRUE(keys.fix.contains(QLatin1String(c.says)));
    EXPECT_FALSE(keys.fix.contains(QLatin1String(c.mustNotSay)));
  }
}

}  // namespace
}  // namespace murmelo

/*
 * Drives the tray icon, its context menu and the dropdown panel. The constructor builds the panel,
 * the menu and the icon, runs a first refresh, and only then connects the services' change
 * signals. From then on, refresh() reads every shown value into a TrayInputs and compares it with
 * the last one shown. When they differ, it rewrites the menu items, and the icon and tooltip too
 * if the icon choice changed. The panel is a popup whose hiding is timed, so that the click which
 * closed it cannot reopen it.
 */
#include "tray/views/TrayController.h"

#include "account/AuthService.h"
#include "dictation/DictationController.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "tray/views/TrayDropdownView.h"
#include "transcription/TranscriptionService.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

namespace murmelo {
namespace {

// A click on the tray icon while the panel is open first closes the panel (it is a popup);
// the click's own activation arriving just after must not open it again.
constexpr qint64 kReopenGuardMs = 300;

// StatusNotifier hosts may show only the menu and never report a left click, so there the
// panel is also offered as the menu's first item. An XEmbed tray always reports the click.
bool trayHostMayOmitLeftClick() {
  // Without a session bus there is no interface, and the host is then taken to report left clicks.
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

}  // namespace

TrayController::TrayController(TrayWindows windows, DictationController& dictation,
                               HistoryStore& history, TranscriptionService& transcription,
                               AuthService& auth, Preferences& preferences, QObject* parent)
    : QObject(parent),
      windows_(std::move(windows)),
      dictation_(dictation),
      transcription_(transcription),
      auth_(auth),
      preferences_(preferences),
      isKeyAvailable_([] { return true; }) {
  // The panel keeps these actions, so each checks the QPointer and does nothing once the
  // controller is gone.
  QPointer<TrayController> self(this);
  DropdownActions actions{
      [self] {
        if (self) self->togglePause();
      },
      [self](std::optional<QString> tab) {
        if (self) self->windows_.showSettings(std::move(tab));
      },
      [self] {
        if (self) self->windows_.showHistory();
      },
      [self] {
        // Dismiss only hides the panel; it stays built for the next opening.
        if (self) self->dropdown_->hide();
      },
  };
  dropdown_ = std::make_unique<TrayDropdownView>(dictation_, history, std::move(actions));
  // As a Qt::Popup the panel closes on any click outside it, including a click on the tray icon,
  // which is why its hiding is watched.
  dropdown_->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  dropdown_->resize(TrayDropdownView::kSize);
  // The filter sees the panel's Hide events, which start the reopen guard timer.
  dropdown_->installEventFilter(this);

  tray_ = std::make_unique<QSystemTrayIcon>();
  // The menu must exist before setContextMenu and before refresh(), which writes into its item
  // pointers.
  buildMenu();
  tray_->setContextMenu(menu_.get());
  connect(tray_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // The menu opens by itself on a right click; only a plain left click opens the panel.
            if (reason == QSystemTrayIcon::Trigger) toggleDropdown();
          });
  // The first refresh runs with shown_ empty, so everything, the icon included, is applied.
  refresh();
  tray_->show();
  followServices();
}

// Every value the tray shows has a change signal but the key's availability, which the
// program reports through refresh().
void TrayController::followServices() {
  connect(&dictation_, &DictationController::stateChanged, this, &TrayController::refresh);
  connect(&dictation_, &DictationController::overlayVisibleChanged, this, &TrayController::refresh);
  connect(&dictation_, &DictationController::pausedChanged, this, &TrayController::refresh);
  connect(&transcription_, &TranscriptionService::stateChanged, this, &TrayController::refresh);
  connect(&auth_, &AuthService::stateChanged, this, &TrayController::refresh);
  connect(&preferences_, &Preferences::changed, this, [this](const QString& key) {
    // Among preferences only the icon style feeds TrayInputs; other keys leave the tray alone.
    if (key == QLatin1String(keys::iconStyle)) refresh();
  });
}

TrayController::~TrayController() = default;

void TrayController::setKeyAvailabilityCheck(std::function<bool()> isAvailable) {
  isKeyAvailable_ = std::move(isAvailable);
  // The new check may answer differently, so the key status line is reread at once.
  refresh();
}

QAction* TrayController::addAction(QMenu& menu, const QString& title, const QString& shortcut,
                                   std::function<void()> action) {
  QAction* item = menu.addAction(title);
  if (!shortcut.isEmpty()) item->setShortcut(QKeySequence(shortcut));
  if (action) {
    connect(item, &QAction::triggered, this, std::move(action));
  } else {
    // An action without a handler is shown disabled; the status and account lines use this to
    // display text only.
    item->setEnabled(false);
  }
  // The menu owns the item; the pointer stays usable while menu_ lives.
  return item;
}

void TrayController::setKeyBinding(DesktopKeyBinding binding) {
  keyBinding_ = std::move(binding);
  refreshKeyLine();
}

// The key, the mode and the desktop's part as they are now: "Hold Right Super to dictate.",
// "Press Ctrl+Alt+Space to start dictating, again to stop."
void TrayController::refreshKeyLine() {
  // Without a boundShortcut callback the trigger is worked out from an empty bound shortcut.
  const QString bound = keyBinding_.boundShortcut ? keyBinding_.boundShortcut() : QString();
  const DesktopTrigger trigger = keyBinding_.trigger(preferences_, bound);
  keyItem_->setText(trigger.sentence());
  // A trigger that is not offered leaves the line visible but greyed.
  keyItem_->setEnabled(trigger.offered);
}

void TrayController::buildMenu() {
  menu_ = std::make_unique<QMenu>();
  QMenu& m = *menu_;
  // Checked once, when the menu is built; the host is not asked again later.
  if (trayHostMayOmitLeftClick()) {
    addAction(m, QStringLiteral("Open Murmelo Panel"), QString(), [this] { toggleDropdown(); });
    m.addSeparator();
  }
  // Placeholder text until the first refresh writes the real status line.
  statusItem_ = addAction(m, QStringLiteral("Loading…"), QString(), nullptr);
  m.addSeparator();
  keyItem_ = addAction(m, QString(), QString(),
                       [this] { windows_.showSettings(QStringLiteral("hotkey")); });
  refreshKeyLine();
  // The desktop's binding can change while the program runs, so the key line is rebuilt each time
  // the menu is about to open.
  connect(menu_.get(), &QMenu::aboutToShow, this, &TrayController::refreshKeyLine);
  m.addSeparator();
  pauseItem_ = addAction(m, TrayStatus::pauseTitle(false), QStringLiteral("Ctrl+Shift+P"),
                         [this] { togglePause(); });
  // Checkable so the item shows a tick while paused; apply() sets the check state.
  pauseItem_->setCheckable(true);
  keyStatusItem_ = addAction(m, TrayStatus::keyStatusTitle(false), QString(),
                             [this] { emit keyHelpRequested(); });
  m.addSeparator();
  QMenu* debug = m.addMenu(QStringLiteral("Debug"));
  addAction(*debug, QStringLiteral("Show Recording Overlay"), QStringLiteral("Ctrl+Alt+1"), [this] {
    dictation_.setOverlayVisible(true);
    windows_.showOverlay();
  });
  addAction(*debug, QStringLiteral("Toggle Dropdown Popover"), QStringLiteral("Ctrl+Alt+2"),
            [this] { toggleDropdown(); });
  addAction(*debug, QStringLiteral("Show Onboarding"), QStringLiteral("Ctrl+Alt+3"),
            [this] { windows_.showOnboarding(); });
  addAction(*debug, QStringLiteral("Show Settings"), QStringLiteral("Ctrl+Alt+4"),
            [this] { windows_.showSettings(std::nullopt); });
  addAction(*debug, QStringLiteral("Show History"), QStringLiteral("Ctrl+Alt+5"),
            [this] { windows_.showHistory(); });
  addAction(*debug, QStringLiteral("Cycle Overlay State"), QStringLiteral("Ctrl+Alt+6"),
            [this] { windows_.cycleOverlayState(); });
  m.addSeparator();
  // Starts signed out with Sign out hidden; the first refresh writes the real account.
  accountItem_ = addAction(m, TrayStatus::accountLine(AuthState::signedOut()), QString(), nullptr);
  signOutItem_ = addAction(m, QStringLiteral("Sign out"), QString(), [this] { signOut(); });
  signOutItem_->setVisible(false);
  m.addSeparator();
  addAction(m, QStringLiteral("Settings…"), QStringLiteral("Ctrl+,"),
            [this] { windows_.showSettings(std::nullopt); });
  m.addSeparator();
  addAction(m, QStringLiteral("Quit Murmelo"), QStringLiteral("Ctrl+Q"),
            [] { QCoreApplication::quit(); });
}

TrayInputs TrayController::readInputs() const {
  TrayInputs in;
  in.paused = dictation_.paused();
  in.overlayVisible = dictation_.isOverlayVisible();
  in.state = dictation_.state();
  in.engine = transcription_.state();
  in.iconStyle = preferences_.string(QString::fromLatin1(keys::iconStyle));
  // The key check is called on every refresh, even when nothing else changed.
  in.keyAvailable = isKeyAvailable_();
  in.account = auth_.state();
  return in;
}

void TrayController::refresh() {
  TrayInputs inputs = readInputs();
  // Equal snapshots stop here, so a signal that leaves every shown value the same costs only the
  // reads.
  if (shown_ && *shown_ == inputs) return;
  apply(inputs);
  // Stored after apply(), because apply() reads shown_ to tell the first application from later
  // ones.
  shown_ = std::move(inputs);
}

void TrayController::apply(const TrayInputs& in) {
  pauseItem_->setChecked(in.paused);
  pauseItem_->setText(TrayStatus::pauseTitle(in.paused));
  keyStatusItem_->setText(TrayStatus::keyStatusTitle(in.keyAvailable));
  statusItem_->setText(TrayStatus::statusLine(in));
  accountItem_->setText(TrayStatus::accountLine(in.account));
  signOutItem_->setVisible(in.account.isSignedIn());
  const TrayIconChoice choice = TrayStatus::icon(in);
  // On the first apply shown_ is empty, so the icon is set whatever iconChoice_ holds; after that,
  // only a different symbol, tooltip or colour rule reloads it.
  if (!shown_ || choice != iconChoice_) {
    tray_->setIcon(icons_.icon(choice));
    tray_->setToolTip(choice.tooltip);
    iconChoice_ = choice;
  }
}

void TrayController::togglePause() {
  dictation_.setPaused(!dictation_.paused());
  // If pausedChanged also fires, that second refresh finds equal inputs and does nothing.
  refresh();
}

void TrayController::signOut() {
  QPointer<TrayController> self(this);
  // The refresh waits for the sign-out to finish and is skipped if the controller is gone by then.
  auth_.signOut([self] {
    if (self) self->refresh();
  });
}

bool TrayController::isDropdownShown() const {
  return dropdown_->isVisible();
}

void TrayController::toggleDropdown() {
  // A visible panel is hidden, whether this call came from the icon, the menu item or the debug
  // shortcut.
  if (dropdown_->isVisible()) {
    dropdown_->hide();
    return;
  }
  // Example: a click on the icon while the panel is open closes the popup at t = 0, and the Hide
  // event starts the timer. The click's Trigger arrives at about 50 ms, under the 300 ms guard,
  // and returns here. A click 400 ms later opens the panel.
  if (sinceDropdownHid_.isValid() && sinceDropdownHid_.elapsed() < kReopenGuardMs) return;
  placeDropdown();
  dropdown_->show();
  dropdown_->activateWindow();
}

void TrayController::placeDropdown() {
  // Under the icon when the tray is at the top of the screen, over it at the bottom; at the
  // pointer when the tray host does not say where the icon is.
  QRect anchor = tray_->geometry();
  // A host that does not report the icon's place gives an invalid rect; the panel is then anchored
  // on a 1×1 rect at the pointer.
  if (!anchor.isValid()) anchor = QRect(QCursor::pos(), QSize(1, 1));
  const QScreen* screen = QGuiApplication::screenAt(anchor.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  // With no screen at all the panel keeps its previous position.
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = dropdown_->size();
  const bool below = anchor.center().y() < area.center().y();
  // Example: an area of 1920×1080 at the origin, a 360×480 panel and an icon at (1900,0) sized
  // 24×24. The centre x is 1911, giving x = 1731. The icon is in the top half, so y = 23 + 4 = 27.
  QPoint at(anchor.center().x() - size.width() / 2,
            below ? anchor.bottom() + 4 : anchor.top() - 4 - size.height());
  // Continuing the example, x is clamped to at most 1920 − 360 = 1560. The max keeps clamp's upper
  // bound at or above its lower bound when the panel is wider than the area, pinning it to the
  // left edge.
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
  dropdown_->move(at);
}

bool TrayController::eventFilter(QObject* watched, QEvent* event) {
  // Every hide starts the timer: an outside click, dismiss, or the toggle itself. The event is
  // still passed on.
  if (watched == dropdown_.get() && event->type() == QEvent::Hide) sinceDropdownHid_.start();
  return QObject::eventFilter(watched, event);
}

}  // namespace murmelo

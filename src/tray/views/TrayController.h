#pragma once

#include "tray/TrayStatus.h"
#include "tray/views/TrayIcons.h"
#include "tray/views/TrayWindows.h"
#include "hotkey/DesktopKeyBinding.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace murmelo {

class AuthService;
class DictationController;
class HistoryStore;
class Preferences;
class TranscriptionService;
class TrayDropdownView;

// The tray icon: its picture and tooltip follow the dictation, the engine and the account;
// right click opens the menu, left click the dropdown panel (where the tray host reports no
// left click, the panel is the menu's first item). What is shown follows the services' change
// signals, and is left alone when a change leaves the values the same.
class TrayController : public QObject {
  Q_OBJECT
 public:
  TrayController(TrayWindows windows, DictationController& dictation, HistoryStore& history,
                 TranscriptionService& transcription, AuthService& auth, Preferences& preferences,
                 QObject* parent = nullptr);
  ~TrayController() override;

  // Whether some path sees the push-to-talk key; asked at each refresh, so it must be cheap.
  // Until set, the key counts as available.
  void setKeyAvailabilityCheck(std::function<bool()> isAvailable);
  // Who binds the push-to-talk key: where the desktop does, the menu's key line names the
  // trigger it binds (read as the menu opens), and on GNOME without the dictation shortcut
  // it opens the hotkey settings, where one click adds it.
  void setKeyBinding(DesktopKeyBinding binding);

  QMenu& menu() { return *menu_; }
  QSystemTrayIcon& trayIcon() { return *tray_; }
  TrayDropdownView& dropdown() { return *dropdown_; }
  bool isDropdownShown() const;
  // The values the last refresh showed.
  const std::optional<TrayInputs>& shown() const { return shown_; }
  const TrayIconChoice& iconChoice() const { return iconChoice_; }

  // Menu and dropdown actions.
  void togglePause();
  void toggleDropdown();
  void signOut();
  // Reads the values and, when they changed, brings the icon and menu in line. The program
  // calls it when the key's availability changes, which has no signal of its own.
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // "Push-to-talk key not available…": the user asks how to let Murmelo see the key.
  void keyHelpRequested();

 private:
  void buildMenu();
  void followServices();
  QAction* addAction(QMenu& menu, const QString& title, const QString& shortcut,
                     std::function<void()> action);
  TrayInputs readInputs() const;
  void apply(const TrayInputs& inputs);
  void placeDropdown();
  void refreshKeyLine();

  TrayWindows windows_;
  DictationController& dictation_;
  TranscriptionService& transcription_;
  AuthService& auth_;
  Preferences& preferences_;
  std::function<bool()> isKeyAvailable_;
  DesktopKeyBinding keyBinding_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<TrayDropdownView> dropdown_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  QAction* statusItem_ = nullptr;
  QAction* keyItem_ = nullptr;
  QAction* pauseItem_ = nullptr;
  QAction* keyStatusItem_ = nullptr;
  QAction* accountItem_ = nullptr;
  QAction* signOutItem_ = nullptr;
  TrayIcons icons_;
  TrayIconChoice iconChoice_{};
  std::optional<TrayInputs> shown_;
  QElapsedTimer sinceDropdownHid_;
};

}  // namespace murmelo

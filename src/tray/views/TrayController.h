#pragma once

#include "tray/TrayStatus.h"
#include "tray/views/TrayIcons.h"
#include "tray/views/TrayWindows.h"
#include "hotkey/DesktopKeyBinding.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace murmelo {

class AuthService;
class DictationController;
class Persistence;
class Preferences;
class TranscriptionService;
class TrayDropdownView;

// The tray icon: its picture and tooltip follow the dictation, the engine and the account;
// right click opens the menu, left click the dropdown panel (where the tray host reports no
// left click, the panel is the menu's first item). Everything shown is recomputed from a
// 0.1 s poll that does nothing while the polled values stay the same.
class TrayController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPollIntervalMs = 100;

  TrayController(TrayWindows windows, DictationController& dictation, Persistence& history,
                 TranscriptionService& transcription, AuthService& auth, Preferences& preferences,
                 QObject* parent = nullptr);
  ~TrayController() override;

  // Whether the key source can observe keys; asked at each poll, so it must be cheap. Until
  // set, accessibility counts as granted.
  void setAccessibilityCheck(std::function<bool()> isTrusted);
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
  // One poll: reads the values and, when they changed, brings the icon and menu in line.
  void poll();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // "Accessibility…": the user asks how to let Murmelo observe the hotkey.
  void accessibilityHelpRequested();

 private:
  void buildMenu();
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
  std::function<bool()> isTrusted_;
  DesktopKeyBinding keyBinding_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<TrayDropdownView> dropdown_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  QAction* statusItem_ = nullptr;
  QAction* keyItem_ = nullptr;
  QAction* pauseItem_ = nullptr;
  QAction* accessibilityItem_ = nullptr;
  QAction* accountItem_ = nullptr;
  QAction* signOutItem_ = nullptr;
  TrayIcons icons_;
  TrayIconChoice iconChoice_{};
  std::optional<TrayInputs> shown_;
  QElapsedTimer sinceDropdownHid_;
  QTimer poll_;
};

}  // namespace murmelo

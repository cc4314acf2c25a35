/*
 * Renders the tray menu, the tray dropdown in three dictation states and the sign-in view in four
 * states. It builds its own history store in the scratch folder, filled with fixed dictations, and
 * a window context sharing the studio's services except for that history; a DictationController,
 * WindowController and TrayController are then built on top of it. Each picture is taken after
 * driving the controller or auth service into a state, and each state is undone afterwards.
 */
#include "app/screenshots/ScreenshotStudio.h"

#include "account/AuthService.h"
#include "account/views/SignInView.h"
#include "app/WindowController.h"
#include "dictation/DictationController.h"
#include "ui/AnimationTick.h"
#include "history/HistoryStore.h"
#include "history/TranscriptionRecord.h"
#include "tray/views/TrayController.h"
#include "tray/views/TrayDropdownView.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>

namespace murmelo {
namespace {

// One fixed moment for record times and the dropdown's clock, so anything shown relative to now is
// the same in every run.
const QDateTime kNow(QDate(2026, 3, 4), QTime(15, 42));

// Three dictations of a few minutes ago and one older, in a store of their own.
void addRecentDictations(HistoryStore& history) {
  const struct {
    int secondsAgo;
    const char* text;
  } dictations[] = {
      {34, "Let's move the design review to Thursday afternoon and invite the whole team."},
      {420, "Remember to pick up the dry cleaning."},
      {7300,
       "The quarterly numbers look strong, especially in the northern region where growth "
       "doubled."},
      {200000, "An older note."},
  };
  for (const auto& dictation : dictations) {
    TranscriptionRecord record;
    record.id = TranscriptionRecord::newID();
    // Each record is dated back from kNow, so its age against the dropdown's clock is exactly
    // secondsAgo.
    record.createdAt = kNow.addSecs(-dictation.secondsAgo);
    record.text = QString::fromUtf8(dictation.text);
    record.characters = TranscriptionRecord::countCharacters(record.text);
    record.durationSeconds = 3.2;
    record.modelName = QStringLiteral("openai_whisper-base");
    history.insert(record);
  }
}

void writeDropdown(ScreenshotStudio& studio, TrayController& tray, DictationController& dictation) {
  TrayDropdownView& dropdown = tray.dropdown();
  // The clock is fixed before the first save so ages are measured from kNow.
  dropdown.setClock([] { return kNow; });
  studio.save(dropdown, QStringLiteral("dropdown"), TrayDropdownView::kSize);
  studio.save(dropdown, QStringLiteral("dropdown@2x"), TrayDropdownView::kSize, 2.0);
  // The recording state comes from the controller: overlay shown with a low input level, then
  // paused; both are reset so later pictures start from idle.
  dictation.setOverlayVisible(true);
  dictation.setCurrentLevel(0.15f);
  studio.save(dropdown, QStringLiteral("dropdown-recording"), TrayDropdownView::kSize);
  dictation.setOverlayVisible(false);
  dictation.setPaused(true);
  studio.save(dropdown, QStringLiteral("dropdown-paused"), TrayDropdownView::kSize);
  dictation.setPaused(false);
}

void writeSignIn(ScreenshotStudio& studio, AuthService& auth) {
  SignInView view(auth);
  studio.save(view, QStringLiteral("sign-in-email"), SignInView::kSize);
  view.emailField().setText(QStringLiteral("ada@"));
  // Errors and state are set on the shared auth service, which the view reflects; each is cleared
  // after its picture and the state ends signed out.
  auth.setLastError(QStringLiteral("Enter a valid email address."));
  studio.save(view, QStringLiteral("sign-in-email-error"), SignInView::kSize);
  auth.setLastError(std::nullopt);
  auth.setState(AuthState::codeSent(QStringLiteral("ada@example.com")));
  studio.save(view, QStringLiteral("sign-in-code"), SignInView::kSize);
  view.codeField().setText(QStringLiteral("1234"));
  auth.setLastError(QStringLiteral("Enter the full 6-digit code."));
  // Of the sign-in pictures, only this one is saved at 2x.
  studio.save(view, QStringLiteral("sign-in-code-error"), SignInView::kSize, 2.0);
  auth.setLastError(std::nullopt);
  auth.setState(AuthState::signedOut());
}

}  // namespace

void writeShellScreenshots(ScreenshotStudio& studio) {
  AnimationTick::forApplication().setReducesMotion(false);  // the same pictures on every desktop
  const WindowContext& shared = studio.context();
  HistoryStore history(
      QDir(studio.scratchPath(QStringLiteral("shell"))).filePath(QStringLiteral("history.sqlite")));
  addRecentDictations(history);
  WindowContext context{shared.preferences,
                        shared.auth,
                        history,
                        shared.transcription,
                        shared.models,
                        shared.settingsNav,
                        nullptr,
                        [] {},
                        [] {}};
  DictationController dictation;
  WindowController windows(dictation, shared.auth, shared.preferences, context);
  TrayController tray(windows.trayWindows(), dictation, history, shared.transcription, shared.auth,
                      shared.preferences);

  // No size given, so the menu is saved at its size hint.
  studio.save(tray.menu(), QStringLiteral("tray-menu"));
  writeDropdown(studio, tray, dictation);
  writeSignIn(studio, shared.auth);
}

}  // namespace murmelo

#pragma once

#include "dictation/LivePassBudget.h"

#include <QString>
#include <functional>

namespace murmelo {

class AuthService;
class DictationController;
class ModelStore;
class HistoryStore;
class Preferences;
class SecretStore;
class SettingsNavigator;
class TranscriptionService;

// The long-lived objects a window's view may use. The program hands in its own; the
// screenshot command hands in ones over temporary files with fixed data. Every reference
// outlives the views made from it.
struct WindowContext {
  Preferences& preferences;
  AuthService& auth;
  HistoryStore& history;
  TranscriptionService& transcription;
  ModelStore& models;
  SettingsNavigator& settingsNav;
  // Absent where no dictation runs (screenshots).
  DictationController* dictation = nullptr;
  // Called by the walkthrough when the user finishes it.
  std::function<void()> finishOnboarding;
  // Starts the program again (the model tab's restart banner).
  std::function<void()> restartApplication;
  // The trigger the desktop bound for the key where it binds one (KDE's portal), else empty.
  std::function<QString()> boundTrigger = {};
  // Whether words can be shown while the key is held, and why not; absent: they can.
  std::function<LivePassBudget::Verdict()> liveTextVerdict = {};
};

}  // namespace murmelo

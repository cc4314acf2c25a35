#include "app/AppDelegate.h"

#include "account/AuthService.h"
#include "app/DictationBus.h"
#include "app/HistoryAdapter.h"
#include "app/LiveTextSpeed.h"
#include "app/OutputAdapter.h"
#include "app/RecorderAdapter.h"
#include "app/Relaunch.h"
#include "app/SessionDevices.h"
#include "app/TranscriberAdapter.h"
#include "app/WindowContext.h"
#include "app/WindowController.h"
#include "capture/AudioRecorder.h"
#include "hotkey/HotkeyManager.h"
#include "hotkey/views/KeyHelpDialog.h"
#include "dictation/DictationController.h"
#include "core/Log.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/QtScheduler.h"
#include "core/Sounds.h"
#include "ui/Typography.h"
#include "history/HistoryStore.h"
#include "tray/views/TrayController.h"
#include "platform/audio/PulseAudioInput.h"
#include "platform/audio/PulseSoundPlayer.h"
#include "platform/clipboard/PastePlatform.h"
#include "platform/keys/KeySource.h"
#include "platform/secrets/SecretStore.h"
#include "platform/speech/MemoryProbe.h"
#include "platform/speech/SpeechEngines.h"
#include "settings/SettingsNavigator.h"
#include "text/PasteService.h"
#include "transcription/EngineRunner.h"
#include "transcription/ModelStore.h"
#include "transcription/TranscriptionService.h"
#include "hotkey/KeyAvailability.h"

#include <algorithm>
#include <QApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace murmelo {
namespace {

using namespace std::chrono_literals;

// The key is available when this session has a path that sees it go down and up. X11's key events
// under XWayland are no such path.
bool canObserveKeys() {
  return sessionCanObserveKeys();
}

QString milliseconds(std::chrono::microseconds time) {
  return QString::number(double(time.count()) / 1000.0, 'f', 1);
}

}  // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
  Typography::registerFonts();
  buildServices();
  const SessionPaths paths = currentSessionPaths();
  logLine(QStringLiteral("session paths — ") + paths.summary());
  pastePlatform_ = createSessionPastePlatform(paths);
  paste_ = std::make_unique<PasteService>(*pastePlatform_);
  buildDictation();
  connectRecorder();
  buildWindows(paths);
  start();
}

// Every long-lived service, idle: nothing here reaches the sound server, loads the model or
// shows a window.
void AppDelegate::buildServices() {
  // The account, restored from the stored session, then checked with the server.
  preferences_ = std::make_unique<Preferences>(Preferences::defaultFilePath());
  secrets_ = makeSystemSecretStore();
  auth_ = std::make_unique<AuthService>(*preferences_, *secrets_);
  auth_->restoreSession();
  auth_->checkSession();

  // The recorder, idle; the sound server is reached on first use.
  audioInput_ = std::make_unique<PulseAudioInput>();
  audio_ = std::make_unique<AudioRecorder>(*preferences_, *audioInput_);

  // The transcription service, idle until the preload below.
  models_ = std::make_unique<ModelStore>(ModelStore::standard());
  transcription_ = std::make_unique<TranscriptionService>(
      *preferences_, std::make_unique<EngineRunner>(makeSpeechEngineLoader(), *models_));
  transcription_->setAvailableMemory(&availableMemoryBytes);

  history_ = std::make_unique<HistoryStore>(HistoryStore::defaultFilePath());
  history_->sweepRecordings();  // before the first recording starts
  soundPlayer_ = std::make_unique<PulseSoundPlayer>();
  sounds_ = std::make_unique<Sounds>(*preferences_, *soundPlayer_);
  scheduler_ = std::make_unique<QtScheduler>();
  settingsNav_ = std::make_unique<SettingsNavigator>();
  liveTextSpeed_ = std::make_unique<LiveTextSpeed>(*transcription_);
}

// The dictation controller over the recorder, the engine, the paste and the history.
void AppDelegate::buildDictation() {
  recorderAdapter_ = std::make_unique<RecorderAdapter>(*audio_);
  transcriberAdapter_ = std::make_unique<TranscriberAdapter>(*transcription_);
  outputAdapter_ = std::make_unique<OutputAdapter>(*preferences_, *paste_);
  historyAdapter_ = std::make_unique<HistoryAdapter>(*history_);
  AuthService* auth = auth_.get();
  LiveTextSpeed* liveTextSpeed = liveTextSpeed_.get();
  dictation_ = std::make_unique<DictationController>(DictationController::Services{
      *preferences_, *recorderAdapter_, *transcriberAdapter_, *outputAdapter_, *historyAdapter_,
      *sounds_, *scheduler_, [auth] { return auth->state().isSignedIn(); },
      [liveTextSpeed] { return liveTextSpeed->keepsUp(); }});
  if (qEnvironmentVariableIsSet("MURMELO_LOG_TIMINGS")) {
    dictation_->onTimings = [](const DictationController::Timings& timings) {
      logLine(QStringLiteral("dictation timings — stop=%1 snapshot=%2 transcription=%3 "
                             "cleanup=%4 paste=%5 total=%6 (ms)")
                  .arg(milliseconds(timings.stop), milliseconds(timings.snapshot),
                       milliseconds(timings.transcription), milliseconds(timings.cleanup),
                       milliseconds(timings.paste), milliseconds(timings.total)));
    };
  }
}

// The recorder's callbacks; all arrive on the main thread. Recordings made before the model
// was ready are transcribed once it is.
void AppDelegate::connectRecorder() {
  QPointer<DictationController> dictation(dictation_.get());
  connect(transcription_.get(), &TranscriptionService::stateChanged, dictation_.get(),
          &DictationController::handleModelReady);
  audio_->onTimeout = [dictation] {
    if (dictation) dictation->handleStopRequest();
  };
  audio_->onLevel = [dictation](float level) {
    if (dictation) dictation->setCurrentLevel(level);
  };
  audio_->onSpeechPause = [dictation] {
    if (dictation) dictation->handleSpeechPause();
  };
  audio_->onSpeechResume = [dictation] {
    if (dictation) dictation->handleSpeechResume();
  };
}

// The windows, and the tray with its menu and panel; the overlay follows the controller from
// now on.
void AppDelegate::buildWindows(const SessionPaths& paths) {
  LiveTextSpeed* liveTextSpeed = liveTextSpeed_.get();
  windowContext_ = std::make_unique<WindowContext>(WindowContext{
      *preferences_, *auth_, *history_, *transcription_, *models_, *settingsNav_, dictation_.get(),
      [this] { windows_->finishOnboarding(); }, [this] { restartApplication(); },
      [this] { return hotkey_ ? hotkey_->boundTrigger() : QString(); },
      [liveTextSpeed] { return liveTextSpeed->verdict(); }});
  windows_ =
      std::make_unique<WindowController>(*dictation_, *auth_, *preferences_, *windowContext_);

  // Signed out, the key opens the sign-in window, on behalf of that key.
  dictation_->onSignInRequested = [this] {
    if (windows_) windows_->showSignIn(signInActivation());
  };

  tray_ = std::make_unique<TrayController>(windows_->trayWindows(), *dictation_, *history_,
                                           *transcription_, *auth_, *preferences_);
  tray_->setKeyAvailabilityCheck([this] { return hotkey_ != nullptr; });
  DesktopKeyBinding keyBinding =
      DesktopKeyBinding::forKeyPath(paths.key.path, qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
  keyBinding.portalTrigger = windowContext_->boundTrigger;
  tray_->setKeyBinding(std::move(keyBinding));
  connect(tray_.get(), &TrayController::keyHelpRequested, this, &AppDelegate::showKeyHelp);
}

void AppDelegate::start() {
  // The sign-in window follows the account state.
  syncSignInWindow();
  startAuthObserving();

  // The walkthrough on the first run, in front of the sign-in window.
  if (!preferences_->boolValue(QLatin1String(keys::onboardingHasSeen)).value_or(false)) {
    windows_->showOnboarding();
  }

  // The model loads in the background.
  transcription_->preload();

  // The hotkey, once keys can be observed.
  checkKeyAccess();
}

void AppDelegate::applicationWillTerminate() {
  if (paste_) paste_->handOverBeforeExit();
}

void AppDelegate::showSettings() {
  windows_->showSettings();
}

UserActivation AppDelegate::signInActivation() const {
  if (bus_ && !bus_->activationToken().isEmpty()) {
    return UserActivation::fromLaunch(bus_->activationToken());
  }
  return UserActivation{hotkey_ ? hotkey_->lastKeyX11Time() : 0, {}};
}

void AppDelegate::syncSignInWindow() {
  if (auth_->state().isSignedIn()) {
    windows_->closeSignIn();
  } else {
    windows_->showSignIn();
  }
}

void AppDelegate::restartApplication() {
  // The new process must find the bus name free, or it would hand over to this one.
  const QString busName = QLatin1String(DictationBus::serviceName);
  QDBusConnection bus = QDBusConnection::sessionBus();
  const bool heldName = bus.unregisterService(busName);
  if (relaunchProgram(QCoreApplication::applicationFilePath(), &QCoreApplication::quit)) return;
  // Still the program of this session: `murmelo dictate` must reach it again.
  if (heldName) bus.registerService(busName);
}

void AppDelegate::showKeyHelp() {
  auto* help = new KeyHelpDialog();
  help->setAttribute(Qt::WA_DeleteOnClose);
  help->show();
  help->raise();
}

void AppDelegate::startAuthObserving() {
  connect(auth_.get(), &AuthService::stateChanged, this, [this] { syncSignInWindow(); });
}

void AppDelegate::checkKeyAccess() {
  keyAccess_ = std::make_unique<KeyAvailability>(&canObserveKeys);
  connect(keyAccess_.get(), &KeyAvailability::unavailable, this,
          [this] { dictation_->showKeyUnavailable(keyProblem_); });
  connect(keyAccess_.get(), &KeyAvailability::available, this, &AppDelegate::onKeyAccessGranted);
  if (!canObserveKeys()) showKeyHelp();
  keyAccess_->start();
}

void AppDelegate::onKeyAccessGranted() {
  dictation_->setOverlayVisible(false);
  dictation_->setState(OverlayState::listening);
  requestMicrophoneAccess([this] {
    installHotkey();
    // The path answered the probe but refused the key (said by installHotkey).
    if (!hotkey_) keyAccess_->retryLater();
  });
}

void AppDelegate::replaceLostHotkey() {
  hotkey_.reset();
  if (tray_) tray_->refresh();
  // The next path is taken at once where there is one; else the overlay says the key is not
  // available until a path comes back.
  if (canObserveKeys()) installHotkey();
  if (!hotkey_) keyAccess_->start();
}

void AppDelegate::requestMicrophoneAccess(std::function<void()> then) {
  // The answer can take the sound server seconds; the main thread never waits for it.
  QPointer<AppDelegate> self(this);
  PulseAudioInput* input = audioInput_.get();
  QThreadPool::globalInstance()->start([self, input, then = std::move(then)] {
    input->requestMicrophoneAccess();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, then] {
          if (self) then();
        },
        Qt::QueuedConnection);
  });
}

void AppDelegate::installHotkey() {
  Preferences* preferences = preferences_.get();
  auto hotkey = std::make_unique<HotkeyManager>(*preferences_, [preferences] {
    return createSessionKeySource(*preferences, currentSessionPaths());
  });
  QPointer<DictationController> dictation(dictation_.get());
  hotkey->onKeyDown = [dictation] {
    if (dictation) dictation->handleKeyDown();
  };
  hotkey->onKeyUp = [dictation](double heldSeconds) {
    if (dictation) dictation->handleKeyUp(heldSeconds);
  };
  if (auto error = hotkey->install()) {
    keyProblem_ = hotkey->sourceDescription();
    log(QStringLiteral("failed to install hotkey"), describe(*error) + ": " + keyProblem_);
    dictation_->showKeyUnavailable(keyProblem_);
    return;
  }
  hotkey->onSourceLost = [this](const QString& why) {
    // Never a silent dead key: the next path is taken where there is one, else the overlay
    // says keys cannot be observed until the path comes back.
    log(QStringLiteral("hotkey lost"), why);
    keyProblem_ = why;
    QTimer::singleShot(0, this, [this] { replaceLostHotkey(); });
  };
  logLine(QStringLiteral("hotkey installed — ") + hotkey->sourceDescription());
  hotkey_ = std::move(hotkey);
  if (tray_) tray_->refresh();
}

}  // namespace murmelo

#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class AudioRecorder;
class AuthService;
class DictationBus;
class DictationController;
class HistoryAdapter;
class HotkeyManager;
class KeyAvailability;
class LiveTextSpeed;
class TrayController;
class ModelStore;
class OutputAdapter;
class PasteService;
class PastePlatform;
class HistoryStore;
class Preferences;
class PulseAudioInput;
class QtScheduler;
class RecorderAdapter;
class SecretStore;
class SettingsNavigator;
struct SessionPaths;
class SoundPlayer;
class Sounds;
class TranscriberAdapter;
class TranscriptionService;
class WindowController;
struct UserActivation;
struct WindowContext;

// Builds the program's long-lived objects in a fixed order at launch, wires their callbacks,
// and looks after what can change while it runs: whether keys can be observed (needed for
// the hotkey), the sign-in (needed for dictating) and the first-run walkthrough. Everything
// it creates lives as long as it does. Main thread only.
class AppDelegate : public QObject {
  Q_OBJECT
 public:
  explicit AppDelegate(QObject* parent = nullptr);
  ~AppDelegate() override;

  // The start-up sequence.
  void applicationDidFinishLaunching();
  // Before the process exits: the user's clipboard, which this process may be serving
  // after a paste, stays on offer.
  void applicationWillTerminate();

  DictationController& dictation() { return *dictation_; }
  // Opens the settings window (a second launch of the program asks for this).
  void showSettings();
  // The bus through which `murmelo dictate` reaches this program; its calls may carry the
  // launcher's activation for a window they bring up.
  void setDictationBus(const DictationBus* bus) { bus_ = bus; }

 private:
  void syncSignInWindow();
  UserActivation signInActivation() const;
  void startAuthObserving();
  // The start-up, in order: the services, the dictation over them, the windows and the tray,
  // and then what runs: the sign-in, the walkthrough, the model's load and the key.
  void buildServices();
  void buildDictation();
  void connectRecorder();
  void buildWindows(const SessionPaths& paths);
  void start();
  // Installs the hotkey where keys can be seen; else shows how, and waits for a path.
  void checkKeyAccess();
  // The key's source went away: the next path, or the wait for one.
  void replaceLostHotkey();
  void onKeyAccessGranted();
  void requestMicrophoneAccess(std::function<void()> then);
  void installHotkey();
  void showKeyHelp();
  void restartApplication();

  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<SecretStore> secrets_;
  std::unique_ptr<AuthService> auth_;
  std::unique_ptr<PulseAudioInput> audioInput_;
  std::unique_ptr<AudioRecorder> audio_;
  std::unique_ptr<ModelStore> models_;
  std::unique_ptr<TranscriptionService> transcription_;
  std::unique_ptr<HistoryStore> history_;
  std::unique_ptr<PastePlatform> pastePlatform_;
  std::unique_ptr<PasteService> paste_;
  std::unique_ptr<SoundPlayer> soundPlayer_;
  std::unique_ptr<Sounds> sounds_;
  std::unique_ptr<QtScheduler> scheduler_;
  std::unique_ptr<RecorderAdapter> recorderAdapter_;
  std::unique_ptr<TranscriberAdapter> transcriberAdapter_;
  std::unique_ptr<OutputAdapter> outputAdapter_;
  std::unique_ptr<HistoryAdapter> historyAdapter_;
  std::unique_ptr<SettingsNavigator> settingsNav_;
  std::unique_ptr<LiveTextSpeed> liveTextSpeed_;
  std::unique_ptr<DictationController> dictation_;
  std::unique_ptr<WindowContext> windowContext_;
  std::unique_ptr<WindowController> windows_;
  std::unique_ptr<TrayController> tray_;
  std::unique_ptr<HotkeyManager> hotkey_;
  std::unique_ptr<KeyAvailability> keyAccess_;
  // Why the push-to-talk key is not available, for the overlay.
  QString keyProblem_;
  const DictationBus* bus_ = nullptr;
};

}  // namespace murmelo

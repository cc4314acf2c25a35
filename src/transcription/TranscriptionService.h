#pragma once

#include "platform/speech/SpeechEngine.h"
#include "transcription/EngineRunner.h"
#include "transcription/LoadState.h"
#include "transcription/TranscriptionError.h"

#include <QFuture>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class Preferences;

// Owns the speech engine for the whole program: loads the configured model in the background
// and turns recordings into text. It follows the model preference: a new choice is made ready
// beside the engine in use, which keeps transcribing until the new one takes over, from the
// next transcription on. Until the first-run walkthrough is done nothing is downloaded: the
// user chooses first. Lives on the main thread; its state changes only there.
class TranscriptionService : public QObject {
  Q_OBJECT
 public:
  using LoadState = murmelo::LoadState;

  TranscriptionService(Preferences& preferences, std::unique_ptr<EngineRunner> runner,
                       QObject* parent = nullptr);
  ~TranscriptionService() override;

  const LoadState& state() const { return state_; }
  QString statusText() const { return state_.statusText(); }
  // The variant of the engine that runs transcriptions asked for from now on; empty until a
  // load has succeeded.
  const QString& loadedVariant() const { return loadedVariant_; }
  // The variant being made ready to replace it, or empty.
  const QString& pendingVariant() const { return pendingVariant_; }
  EngineRunner& runner() { return *runner_; }

  // Loads the engine for `mu.model.variant` unless a load is running or done. Never fails:
  // an error ends in `failed(message)`. The future finishes when the state has settled.
  QFuture<void> preload();

  // Bytes of memory free for a new model now, or none when unknown.
  using AvailableMemory = std::function<std::optional<qint64>()>;
  // Without a probe every model is taken to fit beside the one in use.
  void setAvailableMemory(AvailableMemory probe) { availableMemory_ = std::move(probe); }

  // Brings the engine in line with `mu.model.variant`: loads it when nothing is loaded yet,
  // or makes it ready beside the engine in use and then swaps them; when both would not fit
  // in the memory free, the one in use is freed first. A model missing on disk
  // is downloaded only once the walkthrough is done. Called on every change of the
  // preference, and by whoever finished downloading a model.
  void useConfiguredModel();

  // What a transcription is for: a recording's words, or a glance at them while it goes on.
  enum class Pass { whole, live };

  // The text of the WAVE file at `path`: segments joined with single spaces, ends trimmed
  // (possibly empty). Fails with TranscriptionError::notReady unless the state is `ready`;
  // engine errors come through unchanged. `abort`, polled on the engine's thread, stops the
  // work once it returns true (the future then fails). A live pass decodes with
  // DecodingOptions::forLivePass.
  QFuture<QString> transcribe(const QString& path, std::function<bool()> abort = {},
                              Pass pass = Pass::whole);

  // Whether the engine's threads are taken: a transcription is queued or running, or a model
  // is being made ready beside the one in use (its load ends with a run of the model).
  bool isBusy() const;

  // "English" → "en", "Spanish" → "es", "Japanese" → "ja"; anything else: none (detect).
  static std::optional<QString> languageCode(const QString& languageName);
  // The settings every transcription decodes with.
  static DecodingOptions decodingOptions(std::optional<QString> language, double temperature);
  // The beam width of the stored `mu.model.beamSize` text: 5 when it is absent, empty or not
  // a whole number, otherwise the number within 1…kMaxBeamSize (each beam is decoded beside
  // the others, so a wider beam costs time and memory for little gain).
  static int beamSize(const QString& stored);
  static constexpr int kMaxBeamSize = 16;
  static QString joinSegments(const std::vector<SpeechSegment>& segments);

 signals:
  void stateChanged(const murmelo::LoadState& state);

 private:
  void setState(LoadState state);
  QString configuredVariant() const;
  bool downloadsAllowed() const;
  // Progress callback for the runner's thread that reports to `onProgress` on this one, in
  // visible steps only.
  ModelDownloader::Progress postProgress(std::function<void(double)> onProgress);
  void startSwitch(const QString& variant);
  // Whether the variant's model fits in memory beside the engine in use.
  bool fitsBesideEngineInUse(const QString& variant) const;
  void replaceEngine(const QString& variant);
  void finishSwitch(const QString& variant, int generation,
                    QFuture<std::shared_ptr<SpeechEngine>> prepared);

  Preferences& preferences_;
  LoadState state_;
  QString loadedVariant_;
  QString pendingVariant_;
  // Counts model changes; a change whose number is no longer current is abandoned. Read on
  // the loading thread, so it outlives the runner.
  std::atomic<int> generation_ = 0;
  std::unique_ptr<EngineRunner> runner_;
  AvailableMemory availableMemory_;
  // Transcriptions asked for and not yet answered; shared with their continuations, which
  // may be dropped on the runner's thread.
  std::shared_ptr<std::atomic<int>> transcriptionsInFlight_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace murmelo

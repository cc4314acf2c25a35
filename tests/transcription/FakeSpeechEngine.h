#pragma once

#include "platform/speech/SpeechEngine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

namespace murmelo::test {

// What the fake engine saw and what it should do; shared with the test, which reads it after
// the runner's thread is done with each call.
struct FakeEngineScript {
  std::mutex mutex;
  std::condition_variable released;
  bool holdLoads = false;  // loads wait until the test releases them
  // Transcriptions wait until the test releases them or their abort asks them to stop; at
  // most 10 s, so a runner that never stops one fails the test instead of hanging it.
  bool holdTranscriptions = false;
  std::atomic<int> abortedTranscriptions = 0;
  bool echoModel = false;  // each transcription answers its engine's model file name
  std::atomic<int> liveEngines = 0;
  std::atomic<int> mostLiveEngines = 0;  // the most alive at once
  std::string loadError;                 // non-empty: the next load throws this
  std::string transcribeError;           // non-empty: transcriptions throw this
  std::vector<SpeechSegment> segments;
  std::vector<QString> loadedPaths;
  std::atomic<int> transcribeCalls = 0;
  QString lastPath;
  DecodingOptions lastOptions;

  void release() {
    std::lock_guard lock(mutex);
    holdLoads = false;
    holdTranscriptions = false;
    released.notify_all();
  }
  void releaseTranscriptions() {
    std::lock_guard lock(mutex);
    holdTranscriptions = false;
    released.notify_all();
  }
};

class FakeSpeechEngine : public SpeechEngine {
 public:
  FakeSpeechEngine(FakeEngineScript& script, QString modelPath)
      : script_(script), modelPath_(std::move(modelPath)) {
    const int live = ++script_.liveEngines;
    if (live > script_.mostLiveEngines) script_.mostLiveEngines = live;
  }
  ~FakeSpeechEngine() override { --script_.liveEngines; }
  std::vector<SpeechSegment> transcribeFile(const QString& path,
                                            const DecodingOptions& options) override {
    std::unique_lock lock(script_.mutex);
    ++script_.transcribeCalls;
    script_.lastPath = path;
    script_.lastOptions = options;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (script_.holdTranscriptions && std::chrono::steady_clock::now() < deadline) {
      if (options.abort && options.abort()) {
        ++script_.abortedTranscriptions;
        throw std::runtime_error("transcription aborted");
      }
      script_.released.wait_for(lock, std::chrono::milliseconds(5));
    }
    if (!script_.transcribeError.empty()) throw std::runtime_error(script_.transcribeError);
    if (script_.echoModel) return {{modelPath_.section(QLatin1Char('/'), -1), 0, 1}};
    return script_.segments;
  }

 private:
  FakeEngineScript& script_;
  QString modelPath_;
};

class FakeSpeechEngineLoader : public SpeechEngineLoader {
 public:
  explicit FakeSpeechEngineLoader(FakeEngineScript& script) : script_(script) {}
  std::unique_ptr<SpeechEngine> load(const QString& modelPath) override {
    std::unique_lock lock(script_.mutex);
    script_.released.wait(lock, [this] { return !script_.holdLoads; });
    script_.loadedPaths.push_back(modelPath);
    if (!script_.loadError.empty()) {
      const std::string error = script_.loadError;
      script_.loadError.clear();
      throw std::runtime_error(error);
    }
    return std::make_unique<FakeSpeechEngine>(script_, modelPath);
  }

 private:
  FakeEngineScript& script_;
};

}  // namespace murmelo::test

/*
 * Tests DictationController against fakes for each service it is built with: a virtual-time
 * scheduler, recorder, transcriber, output, history and sound player. Each case drives the
 * controller with key, pause, speech, cancel and model events at set virtual milliseconds. At set
 * moments it checks the overlay state, error text or live line, then runs the clock to 10 s and
 * checks what was pasted, recorded, left on disk and played. Timers fire only inside advanceTo, so
 * the fakes' delays (10 ms start, 50 ms transcription, 5 ms snapshot) fix the exact times every
 * expectation uses.
 */
#include "dictation/DictationController.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/Scheduler.h"
#include "core/Sounds.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace murmelo;
using namespace std::chrono_literals;

namespace {

// Virtual time: timers run in order of their due time when the test advances the clock.
class FakeScheduler : public Scheduler {
 public:
  // Time is kept in microseconds though timers are set in milliseconds.
  std::chrono::microseconds now() const override { return now_; }
  void after(std::chrono::milliseconds delay, QObject* context,
             std::function<void()> action) override {
    // The serial makes keys unique, so timers due at the same moment run in the order they were
    // set and none replaces another in the map.
    timers_.emplace(std::pair(now_ + delay, serial_++), Timer{context, std::move(action)});
  }
  // Runs every timer due at or before `time` in due order. `now_` is set to each timer's due time
  // before its action, so timers an action sets are measured from then, and those falling due
  // before `time` run in this same call.
  void advanceTo(std::chrono::milliseconds time) {
    while (!timers_.empty() && timers_.begin()->first.first <= time) {
      // The node is taken out before its action runs, so an action that adds timers cannot disturb
      // the loop.
      auto node = timers_.extract(timers_.begin());
      now_ = node.key().first;
      // QPointer turns null once the context QObject is destroyed, so a timer whose owner is gone
      // is dropped without running; the controller-gone test relies on this.
      if (node.mapped().context) node.mapped().action();
    }
    // The clock does not move backwards when advanceTo is given an earlier time.
    now_ = std::max<std::chrono::microseconds>(now_, time);
  }

 private:
  struct Timer {
    QPointer<QObject> context;
    std::function<void()> action;
  };
  std::chrono::microseconds now_{0};
  unsigned serial_ = 0;
  std::map<std::pair<std::chrono::microseconds, unsigned>, Timer> timers_;
};

// Answers a start after `startDelay`; a file exists from a successful start until it is
// cancelled or discarded.
class FakeRecorder : public DictationRecorder {
 public:
  explicit FakeRecorder(FakeScheduler& scheduler) : scheduler_(scheduler) {}

  // Start answers 10 ms after being asked by default, so a key-down at 0 begins recording at 10
  // ms.
  std::chrono::milliseconds startDelay{10};
  // When set, start reports this kind of failure after startDelay and creates no file.
  std::optional<Failure::Kind> startFailure;
  // When set, stop still hands back the recording alongside the failure, so the controller can
  // decide whether to keep it.
  std::optional<Failure::Kind> stopFailure;
  // Seconds reported for each recording; a snapshot reports half of it.
  double duration = 2.0;
  int starts = 0;
  int cancels = 0;
  // Paths that exist on the pretend disk; tests compare its size or contents with what must be
  // kept.
  std::set<QString> files;

  void start(StartDone done) override {
    ++starts;
    // The answer is tied to the recorder's own QObject, so it cannot run once the recorder is
    // destroyed.
    scheduler_.after(startDelay, &context_, [this, done = std::move(done)] {
      if (startFailure) return done(Failure{*startFailure, "no capture source: monitor", {}});
      // Named by start count: the first start makes rec-1.wav, the second rec-2.wav, the names the
      // tests expect.
      current_ = QStringLiteral("rec-%1.wav").arg(starts);
      files.insert(*current_);
      done(std::nullopt);
    });
  }
  StopOutcome stop() override {
    // Stopping with nothing in progress gives no recording and a failure of kind other.
    if (!current_) return {std::nullopt, Failure{Failure::Kind::other, "fileNotOpen", {}}};
    // The file leaves `current_` but stays in `files` until discarded, so a later cancel finds
    // nothing to delete.
    Recording recording{*std::exchange(current_, std::nullopt), duration};
    if (stopFailure) return {recording, Failure{*stopFailure, "the stream died", recording}};
    return {recording, std::nullopt};
  }
  void cancel() override {
    ++cancels;
    // Only a recording in progress is deleted, but every call is counted.
    if (current_) files.erase(*std::exchange(current_, std::nullopt));
  }
  void discard(const Recording& recording) override { files.erase(recording.path); }
  // The copy so far is there 5 ms after it is asked for, as a pool thread writes it.
  void snapshot(QObject* context, SnapshotDone done) override {
    std::optional<Recording> soFar;
    if (current_) {
      // Snapshots are numbered across the recorder's life, so a second pause or tick gives
      // so-far-2.wav.
      soFar = Recording{QStringLiteral("so-far-%1.wav").arg(++snapshots), duration / 2};
      // The copy goes on disk, so tests can see that the controller deletes it once done with.
      files.insert(soFar->path);
    }
    // With no recording in progress, done receives nullopt; the answer is dropped if the caller's
    // context is gone by then.
    scheduler_.after(5ms, context, [soFar, done = std::move(done)] { done(soFar); });
  }
  int snapshots = 0;

 private:
  FakeScheduler& scheduler_;
  QObject context_;
  std::optional<QString> current_;
};

class FakeTranscriber : public DictationTranscriber {
 public:
  explicit FakeTranscriber(FakeScheduler& scheduler) : scheduler_(scheduler) {}

  // What isReady reports; tests set it true and then call handleModelReady to release waiting
  // recordings.
  bool ready = true;
  QString status = QStringLiteral("Loading model…");
  // Cleared, it makes every transcription without per-file words fail with "engine broke".
  std::optional<QString> transcript = QStringLiteral("hello world");
  // Words for particular files, in place of `transcript`.
  std::map<QString, QString> transcripts;
  // Delay before each answer: a key-up at 500 ms is answered at 550, which the looks at 560 rely
  // on.
  std::chrono::milliseconds took{50};
  int calls = 0;
  // Each transcription asked for: its file and its stop flag.
  std::vector<std::pair<QString, Abort>> asked;

  bool isReady() const override { return ready; }
  QString statusText() const override { return status; }
  QString loadedModelName() const override { return QStringLiteral("tiny-words"); }
  void transcribe(const QString& path, QObject* context, Done done, Abort abort) override {
    ++calls;
    // Each stop flag is kept so askedOf can call it after the run and see which work was stopped.
    asked.emplace_back(path, std::move(abort));
    const auto words = transcripts.find(path);
    // Per-file words take precedence over `transcript`.
    const std::optional<QString> text =
        words != transcripts.end() ? std::optional(words->second) : transcript;
    scheduler_.after(took, context, [text, done = std::move(done)] {
      done(text ? Result{text, {}} : Result{std::nullopt, "engine broke"});
    });
  }

 private:
  FakeScheduler& scheduler_;
};

// Holds a clipboard: `prepare` saves it, as the paste service does, for the restore.
class FakeOutput : public DictationOutput {
 public:
  std::optional<PasteFailure> pasteFailure;
  FrontApplication front{QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor")};
  QString clipboard = QStringLiteral("copied before the dictation");
  std::optional<QString> saved;
  QStringList pasted;

  // Stands in for the clean-up: a lone filler word cleans to nothing.
  QString clean(const QString& raw) override {
    // "hello world" cleans to "hello world.", the text in `hello`; "um" cleans to an empty string.
    return raw == QLatin1String("um") ? QString() : raw + '.';
  }
  // Copies the clipboard as it is at the call, which TheClipboardIsSavedAtThePaste checks happens
  // at the paste rather than at the key-up.
  void prepare() override { saved = clipboard; }
  FrontApplication frontApplication() override { return front; }
  std::optional<PasteFailure> paste(const QString& text) override {
    // A failure leaves `pasted` unchanged.
    if (pasteFailure) return pasteFailure;
    pasted.append(text);
    return std::nullopt;
  }
};

// Records by id ("r1", "r2"...), each as last written.
class FakeHistory : public DictationHistory {
 public:
  bool saveFails = false;
  std::map<QString, Entry> records;

  // Ids run r1, r2 in call order; when saving fails the id is empty and the error is returned.
  Begun begin(const Entry& entry) override {
    if (saveFails) return {{}, QStringLiteral("disk full")};
    const QString id = QStringLiteral("r%1").arg(++begun_);
    records[id] = entry;
    return {id, std::nullopt};
  }
  // Finishing an id no longer present reports "deleted", as if the record was removed meanwhile.
  std::optional<QString> finish(const QString& id, const QString& text,
                                const QString& modelName) override {
    if (saveFails) return QStringLiteral("disk full");
    const auto record = records.find(id);
    if (record == records.end()) return QStringLiteral("deleted");
    record->second.text = text;
    record->second.modelName = modelName;
    return std::nullopt;
  }
  void remove(const QString& id) override { records.erase(id); }
  // In id order, which as text matches creation order for the two records any test makes.
  QStringList texts() const {
    QStringList out;
    for (const auto& [id, entry] : records) out.append(entry.text);
    return out;
  }

 private:
  int begun_ = 0;
};

class CountingPlayer : public SoundPlayer {
 public:
  std::map<SoundCue, int> played;
  // operator[] makes cues never played read 0 when counted.
  void play(SoundCue cue) override { ++played[cue]; }
};

// Members are built in order: the temporary directory before the preferences stored in it, the
// scheduler before the fakes that hold it, and the controller last, so it is destroyed first.
struct Fixture {
  QTemporaryDir dir;
  Preferences preferences{dir.filePath("preferences.json")};
  FakeScheduler scheduler;
  FakeRecorder recorder{scheduler};
  FakeTranscriber transcriber{scheduler};
  FakeOutput output;
  FakeHistory history;
  CountingPlayer player;
  Sounds sounds{preferences, player};
  bool signedIn = true;
  bool liveTextKeepsUp = false;
  int signInRequests = 0;
  std::unique_ptr<DictationController> controller;

  Fixture() {
    // Both cues are switched on so the outcomes can count start and paste sounds.
    preferences.set(keys::hotkeySoundOnStart, true);
    preferences.set(keys::playSoundOnPaste, true);
    // The two lambdas read the fixture's flags on each call, so a case's setUp can change them
    // after the controller is built.
    controller = std::make_unique<DictationController>(DictationController::Services{
        preferences, recorder, transcriber, output, history, sounds, scheduler,
        [this] { return signedIn; }, [this] { return liveTextKeepsUp; }});
    // The loop expects exactly one request when signed out and none otherwise.
    controller->onSignInRequested = [this] { ++signInRequests; };
  }
};

enum class Event { keyDown, keyUp, stopRequest, pause, resume };

struct Step {
  int atMs;
  Event event;
  // Passed to handleKeyUp as the hold length, kept apart from atMs so cases can test the edge
  // exactly, as with 0.119 against 0.12.
  double heldSeconds = 0;
};

// What the overlay shows at a moment.
struct Look {
  int atMs;
  OverlayState state;
  bool visible;
  const char* errorMessage = nullptr;  // checked in the error state
};

// Compared after the clock has run to 10 s.
struct Outcome {
  QStringList pasted;
  int records = 0;  // transcribed or not
  int filesLeft = 0;
  int startSounds = 0;
  int pastedSounds = 0;
};

struct Case {
  const char* name;
  std::function<void(Fixture&)> setUp;
  std::vector<Step> steps;
  std::vector<Look> looks;
  Outcome outcome;
  const char* logged = nullptr;  // a line the diagnostic log must hold
};

// Turns a step into the matching controller call.
void apply(Fixture& f, const Step& step) {
  switch (step.event) {
    case Event::keyDown:
      return f.controller->handleKeyDown();
    case Event::keyUp:
      return f.controller->handleKeyUp(step.heldSeconds);
    case Event::stopRequest:
      return f.controller->handleStopRequest();
    case Event::pause:
      return f.controller->setPaused(true);
    case Event::resume:
      return f.controller->setPaused(false);
  }
}

constexpr auto listening = OverlayState::listening;
constexpr auto transcribing = OverlayState::transcribing;
constexpr auto pasted = OverlayState::pasted;
constexpr auto error = OverlayState::error;
// What the default transcript looks like after FakeOutput::clean.
const QStringList hello{QStringLiteral("hello world.")};

// Key-down at 0, key-up at 500 after a half-second hold: the ordinary dictation.
const std::vector<Step> press{{0, Event::keyDown}, {500, Event::keyUp, 0.5}};

TEST(DictationControllerTest, DictationsFollowTheirPathThroughTheOverlay) {
  // Worked timing for the first case: start answers at 10, key-up at 500, transcription answered
  // at 550 and pasted, hidden at 1350 = 550 + 800. Errors hide 1500 ms after they are shown, as
  // 2000 for one shown at 500 and 2060 just after 2050. The 0.12 and 0.119 presses pin the default
  // minimum hold at 120 ms.
  const std::vector<Case> cases{
      {"an ordinary dictation pastes, saves and hides after 800 ms",
       {},
       press,
       {{100, listening, true},
        {520, transcribing, true},
        {560, pasted, true},
        {1349, pasted, true},
        {1350, listening, false}},
       {hello, 1, 1, 1, 1}},
      {"a press exactly as long as the minimum hold counts",
       {},
       {{0, Event::keyDown}, {120, Event::keyUp, 0.12}},
       {{200, pasted, true}},
       {hello, 1, 1, 1, 1}},
      {"a press a millisecond shorter is dropped silently with its file",
       {},
       {{0, Event::keyDown}, {119, Event::keyUp, 0.119}},
       {{119, listening, false}},
       {{}, 0, 0, 1, 0}},
      {"a minimum hold of 0 keeps every press",
       [](Fixture& f) { f.preferences.set(keys::hotkeyMinHoldMs, 0.0); },
       {{0, Event::keyDown}, {20, Event::keyUp, 0.0}},
       {{100, pasted, true}},
       {hello, 1, 1, 1, 1}},
      {"a negative minimum hold counts as 0",
       [](Fixture& f) { f.preferences.set(keys::hotkeyMinHoldMs, -50.0); },
       {{0, Event::keyDown}, {20, Event::keyUp, 0.0}},
       {{100, pasted, true}},
       {hello, 1, 1, 1, 1}},
      {"paused: the key does nothing, but a stop request still finishes",
       {},
       {{0, Event::keyDown},
        {50, Event::pause},
        {300, Event::keyUp, 0.3},
        {400, Event::keyDown},
        {600, Event::stopRequest}},
       {{350, listening, true}, {700, pasted, true}},
       {hello, 1, 1, 1, 1}},
      {"signed out: the key asks for sign-in and records nothing",
       [](Fixture& f) { f.signedIn = false; },
       press,
       {{100, listening, false}},
       {{}, 0, 0, 0, 0}},
      {"overlay off: a dictation shows nothing",
       [](Fixture& f) { f.preferences.set(keys::showOverlay, false); },
       press,
       {{100, listening, false}, {560, pasted, false}, {1400, listening, false}},
       {hello, 1, 1, 1, 1}},
      {"overlay off: an error still shows",
       [](Fixture& f) {
         // With the overlay off, the model-not-ready error must still show at 600.
         f.preferences.set(keys::showOverlay, false);
         f.transcriber.ready = false;
       },
       press,
       {{100, listening, false}, {600, error, true, "Transcribing when the model is ready"}},
       {{}, 1, 1, 1, 0}},
      {"a transcript cleaned to nothing says so, and keeps no paste, sound, record or file",
       [](Fixture& f) { f.transcriber.transcript = QStringLiteral("um"); },
       press,
       {{560, error, true, "No speech heard"}, {2060, listening, false}},
       {{}, 0, 0, 1, 0}},
      {"model still loading: the recording waits with its record, and the overlay says so",
       [](Fixture& f) { f.transcriber.ready = false; },
       press,
       {{600, error, true, "Transcribing when the model is ready"},
        {1999, error, true},
        {2000, listening, false}},
       {{}, 1, 1, 1, 0}},
      {"a failed transcription keeps the recording and its record, untranscribed",
       [](Fixture& f) { f.transcriber.transcript.reset(); },
       press,
       {{560, error, true, "Transcription failed"}, {2060, listening, false}},
       {{}, 1, 1, 1, 0}},
      {"a paste failure keeps the words in the history, says so and plays no sound",
       [](Fixture& f) {
         // With the second field true the expected message says the words were copied to the
         // clipboard; the next case sets it false and expects "kept in History".
         f.output.pasteFailure = {{QStringLiteral("no XTest"), true}};
       },
       press,
       {{560, error, true, "Paste failed — copied to clipboard"}, {2060, listening, false}},
       {{}, 1, 1, 1, 0}},
      {"without the clipboard the words are only in the history, and it says so",
       [](Fixture& f) {
         f.output.pasteFailure = {{QStringLiteral("clipboard taken"), false}};
       },
       press,
       {{560, error, true, "Paste failed — kept in History"}, {2060, listening, false}},
       {{}, 1, 1, 1, 0}},
      {"a failed save is only logged: the dictation still ends as pasted",
       [](Fixture& f) { f.history.saveFails = true; },
       press,
       {{560, pasted, true}, {1400, listening, false}},
       {hello, 0, 1, 1, 1}},
      {"a paste that fails where the save failed too does not claim a copy in History",
       [](Fixture& f) {
         // Both the save and the paste fail, so no record exists and the message may not point to
         // History.
         f.history.saveFails = true;
         f.output.pasteFailure = {{QStringLiteral("clipboard taken"), false}};
       },
       press,
       {{560, error, true, "Paste failed — could not be saved"}},
       {{}, 0, 1, 1, 0}},
      {"a new key-down within 1.5 s of an error keeps its overlay",
       [](Fixture& f) { f.transcriber.ready = false; },
       {{0, Event::keyDown}, {500, Event::keyUp, 0.5}, {1000, Event::keyDown}},
       {{600, error, true}, {2100, listening, true}},
       {{}, 1, 2, 2, 0}},
      {"a new key-down during the pasted display keeps its overlay",
       {},
       {{0, Event::keyDown}, {500, Event::keyUp, 0.5}, {900, Event::keyDown}},
       {{1400, listening, true}},
       {hello, 1, 2, 2, 1}},
      {"microphone refused: a message that stays",
       [](Fixture& f) {
         // Permission refused: no file is made, and the message is still up at 5000 rather than
         // hiding after 1.5 s.
         f.recorder.startFailure = DictationRecorder::Failure::Kind::permissionDenied;
       },
       {{0, Event::keyDown}},
       {{100, error, true, "Microphone access required"}, {5000, error, true}},
       {{}, 0, 0, 1, 0}},
      {"a start that fails otherwise is cancelled and hidden after 1.5 s",
       [](Fixture& f) { f.recorder.startFailure = DictationRecorder::Failure::Kind::other; },
       {{0, Event::keyDown}},
       {{100, error, true, "Recording failed — try again"}, {1510, listening, false}},
       {{}, 0, 0, 1, 0}},
      {"a key-up with no recording in progress is ignored",
       {},
       {{0, Event::keyDown}, {400, Event::stopRequest}, {900, Event::keyUp, 0.9}},
       {{460, pasted, true}, {1000, pasted, true}},
       {hello, 1, 1, 1, 1}},
      {"a start that completes after its key-up is cancelled with its file",
       [](Fixture& f) { f.recorder.startDelay = 300ms; },
       {{0, Event::keyDown}, {200, Event::keyUp, 0.2}},
       {{200, listening, false}, {400, listening, false}},
       {{}, 0, 0, 1, 0}},
      {"a start that fails after its key-up is logged and shown",
       [](Fixture& f) {
         // Start answers at 300, after the key-up at 200; the failure is still logged and shown at
         // 400 and hidden by 1900.
         f.recorder.startDelay = 300ms;
         f.recorder.startFailure = DictationRecorder::Failure::Kind::other;
       },
       {{0, Event::keyDown}, {200, Event::keyUp, 0.2}},
       {{200, listening, false},
        {400, error, true, "Recording failed — try again"},
        {1900, listening, false}},
       {{}, 0, 0, 1, 0},
       "audio start failed — no capture source: monitor"},
      {"microphone refused after the key-up: its message stays",
       [](Fixture& f) {
         // A refusal arriving after the key-up also stays shown.
         f.recorder.startDelay = 300ms;
         f.recorder.startFailure = DictationRecorder::Failure::Kind::permissionDenied;
       },
       {{0, Event::keyDown}, {200, Event::keyUp, 0.2}},
       {{400, error, true, "Microphone access required"}, {5000, error, true}},
       {{}, 0, 0, 1, 0}},
      {"a late start failure leaves a newer press's overlay alone",
       [](Fixture& f) {
         // A second key-down at 250 comes before the first start fails at 300, so the overlay must
         // stay with the new press, which plays a second start sound.
         f.recorder.startDelay = 300ms;
         f.recorder.startFailure = DictationRecorder::Failure::Kind::other;
       },
       {{0, Event::keyDown}, {200, Event::keyUp, 0.2}, {250, Event::keyDown}},
       {{400, listening, true}},
       {{}, 0, 0, 2, 0},
       "audio start failed — no capture source: monitor"},
      // Dictation 1 finishes while dictation 2 records: the overlay stays with the recording.
      {"a dictation pasted during the next one's recording leaves its overlay alone",
       {},
       {{0, Event::keyDown},
        {500, Event::keyUp, 0.5},
        {520, Event::keyDown},
        {3000, Event::keyUp, 2.48}},
       {{560, listening, true},
        {1400, listening, true},
        {2900, listening, true},
        {3020, transcribing, true},
        {3060, pasted, true},
        {3860, listening, false}},
       {{hello[0], hello[0]}, 2, 2, 2, 2}},
      {"a dictation failing during the next one's recording leaves its overlay alone",
       [](Fixture& f) { f.transcriber.transcript.reset(); },
       {{0, Event::keyDown}, {500, Event::keyUp, 0.5}, {520, Event::keyDown}},
       {{560, listening, true}, {2100, listening, true}, {5000, listening, true}},
       {{}, 1, 2, 2, 0},
       "transcribe failed — engine broke"},
      {"a dictation cleaned to nothing during the next one's recording hides nothing",
       [](Fixture& f) { f.transcriber.transcript = QStringLiteral("um"); },
       {{0, Event::keyDown}, {500, Event::keyUp, 0.5}, {520, Event::keyDown}},
       {{560, listening, true}},
       {{}, 0, 1, 2, 0}},
      {"an interrupted capture long enough is transcribed",
       [](Fixture& f) { f.recorder.stopFailure = DictationRecorder::Failure::Kind::interrupted; },
       press,
       {{560, pasted, true}},
       {hello, 1, 1, 1, 1}},
      {"an interrupted capture too short to count is deleted",
       [](Fixture& f) {
         // A 0.05 s interrupted recording is deleted and reported as a failed recording, while the
         // previous case's 2 s one is transcribed.
         f.recorder.stopFailure = DictationRecorder::Failure::Kind::interrupted;
         f.recorder.duration = 0.05;
       },
       press,
       {{560, error, true, "Recording failed — try again"}},
       {{}, 0, 0, 1, 0}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capture begins before the Fixture is built, so everything the controller logs is searchable.
    testing::internal::CaptureStderr();
    Fixture f;
    if (c.setUp) c.setUp(f);
    // Steps and looks share one timeline; steps are added first, so stable sorting runs a step
    // before a look set for the same millisecond.
    std::vector<std::pair<int, std::function<void()>>> timeline;
    for (const Step& step : c.steps)
      timeline.emplace_back(step.atMs, [&f, step] { apply(f, step); });
    for (const Look& look : c.looks) {
      timeline.emplace_back(look.atMs, [&f, look] {
        SCOPED_TRACE(look.atMs);
        EXPECT_EQ(f.controller->state(), look.state);
        EXPECT_EQ(f.controller->isOverlayVisible(), look.visible);
        if (look.errorMessage) {
          EXPECT_EQ(f.controller->errorMessage(), QString(look.errorMessage));
        }
      });
    }
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [atMs, action] : timeline) {
      // All timers due by a moment fire before its action, so a look at 560 sees the answer that
      // came at 550.
      f.scheduler.advanceTo(std::chrono::milliseconds(atMs));
      action();
    }
    // Lets every pending hide, late start and answer finish before the outcomes are checked.
    f.scheduler.advanceTo(10s);
    const std::string logged = testing::internal::GetCapturedStderr();
    if (c.logged) {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }

    EXPECT_EQ(f.output.pasted, c.outcome.pasted);
    EXPECT_EQ(int(f.history.records.size()), c.outcome.records);
    EXPECT_EQ(int(f.recorder.files.size()), c.outcome.filesLeft);
    EXPECT_EQ(f.player.played[SoundCue::start], c.outcome.startSounds);
    EXPECT_EQ(f.player.played[SoundCue::pasted], c.outcome.pastedSounds);
    EXPECT_EQ(f.signInRequests, f.signedIn ? 0 : 1);
    if (!f.signedIn) {
      // Signed out, the recorder may not even be asked to start.
      EXPECT_EQ(f.recorder.starts, 0);
    }
  }
}

// Each transcription asked for, in order: its file, and whether its stop flag was raised.
std::pair<QStringList, std::vector<bool>> askedOf(const FakeTranscriber& transcriber) {
  QStringList files;
  std::vector<bool> stopped;
  for (const auto& [path, abort] : transcriber.asked) {
    files.append(path);
    // A missing stop flag counts as not stopped.
    stopped.push_back(abort && abort());
  }
  return {files, stopped};
}

// A pause in the speech while the key is held starts a transcription of the recording so
// far; speech after it, or a dropped recording, stops that work; a key-up leaves it running,
// as the engine answers the whole recording with its words. The whole recording is always
// transcribed, and the copy so far is deleted once done with.
TEST(DictationControllerTest, PausesInSpeechAreTranscribedAheadOfTheKeyUp) {
  enum class Heard { pause, resume, keyUp, cancel, modelReady };
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setUp;
    std::vector<std::pair<int, Heard>> events;  // after a key-down at 0
    QStringList transcribed;                    // in the order asked for
    std::vector<bool> stopped;                  // each transcription's stop flag at the end
    QStringList pasted = hello;
  };
  // The first and only recording of each case.
  const QString whole = QStringLiteral("rec-1.wav");
  const std::vector<Case> cases{
      {"speech running to the key-up costs nothing extra",
       {},
       {{900, Heard::keyUp}},
       {whole},
       {false}},
      {"a pause before the key-up is transcribed ahead and left to finish",
       {},
       {{300, Heard::pause}, {320, Heard::keyUp}},
       {"so-far-1.wav", whole},
       {false, false}},
      {"speech after the pause stops the work ahead",
       {},
       {{300, Heard::pause}, {320, Heard::resume}, {900, Heard::keyUp}},
       {"so-far-1.wav", whole},
       {true, false}},
      {"the next pause transcribes the longer recording so far",
       {},
       {{300, Heard::pause}, {320, Heard::resume}, {600, Heard::pause}, {900, Heard::keyUp}},
       {"so-far-1.wav", "so-far-2.wav", whole},
       {true, false, false}},
      {"a second report of the same pause asks for nothing more",
       {},
       {{300, Heard::pause}, {310, Heard::pause}, {900, Heard::keyUp}},
       {"so-far-1.wav", whole},
       {false, false}},
      {"a cancelled recording stops the work ahead",
       {},
       {{300, Heard::pause}, {320, Heard::cancel}},
       {"so-far-1.wav"},
       {true},
       {}},
      {"a pause or speech reported after the key-up changes nothing",
       {},
       {{900, Heard::keyUp}, {910, Heard::pause}, {920, Heard::resume}},
       {whole},
       {false}},
      {"nothing is transcribed ahead while the model loads",
       [](Fixture& f) { f.transcriber.ready = false; },
       {{300, Heard::pause}, {900, Heard::keyUp}, {2000, Heard::modelReady}},
       {whole},
       {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // liveTextKeepsUp is false in this fixture, so no live ticks run: only pauses start
    // transcriptions ahead.
    Fixture f;
    if (c.setUp) c.setUp(f);
    // Key-down at 0 before any event, so recording begins at 10 and a pause at 300 snapshots at
    // once, answered at 305.
    f.controller->handleKeyDown();
    for (const auto& [atMs, heard] : c.events) {
      f.scheduler.advanceTo(std::chrono::milliseconds(atMs));
      switch (heard) {
        case Heard::pause:
          f.controller->handleSpeechPause();
          break;
        case Heard::resume:
          f.controller->handleSpeechResume();
          break;
        case Heard::keyUp:
          // The hold length equals the event time, as the key went down at 0.
          f.controller->handleKeyUp(atMs / 1000.0);
          break;
        case Heard::cancel:
          f.controller->cancelRecording();
          break;
        case Heard::modelReady:
          f.transcriber.ready = true;
          f.controller->handleModelReady();
          break;
      }
    }
    f.scheduler.advanceTo(10s);
    const auto [transcribed, stopped] = askedOf(f.transcriber);
    EXPECT_EQ(transcribed, c.transcribed);
    EXPECT_EQ(stopped, c.stopped);
    EXPECT_EQ(f.output.pasted, c.pasted);
    const bool kept = !c.pasted.isEmpty();
    // When pasted, only the whole recording is left: each so-far copy must have been deleted. A
    // cancelled case leaves nothing.
    EXPECT_EQ(f.recorder.files, kept ? std::set<QString>{whole} : std::set<QString>{});
  }
}

// Words each pass over the recording so far hears, and the whole recording's.
void giveLiveWords(Fixture& f) {
  // Live text allowed, with distinct words per pass, so each pass's words can be told apart from
  // the pasted "final words.".
  f.liveTextKeepsUp = true;
  f.transcriber.transcripts = {{"so-far-1.wav", "hello"},
                               {"so-far-2.wav", "hello world"},
                               {"so-far-3.wav", "hello world again"},
                               {"rec-1.wav", "final words"}};
}

// While the key is held the recording so far is transcribed every half second (the recording
// starts at 10 ms, so ticks come at 510, 1010...) and its newest words are shown; they never
// reach the paste, which is the whole recording's transcription. No pass may delay the
// key-up: ticks are skipped while a pass runs, and a tick's pass is stopped at the key-up.
TEST(DictationControllerTest, WordsAreShownWhileTheKeyIsHeld) {
  enum class Heard { pause, resume, keyUp, cancel, modelReady };
  // The live line split into settled and tentative words at one moment.
  struct Shown {
    int atMs;
    const char* settled;
    const char* tentative;
  };
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setUp;
    std::vector<std::pair<int, Heard>> events;  // after a key-down at 0
    std::vector<Shown> shown;
    QStringList transcribed;    // in the order asked for
    std::vector<bool> stopped;  // each transcription's stop flag at the end
    QStringList pasted = {"final words."};
  };
  const std::vector<Case> cases{
      {"each tick's pass shows the newest words; the key-up clears them",
       {},
       {{1200, Heard::keyUp}},
       {{500, "", ""}, {570, "", "hello"}, {1070, "hello", "world"}, {1200, "", ""}},
       {"so-far-1.wav", "so-far-2.wav", "rec-1.wav"},
       {false, false, false}},
      {"a pass still running at the key-up is stopped and shows nothing",
       [](Fixture& f) { f.transcriber.took = 300ms; },
       {{700, Heard::keyUp}},
       {{600, "", ""}, {900, "", ""}},
       {"so-far-1.wav", "rec-1.wav"},
       {true, false}},
      {"a tick while the last pass runs is skipped",
       [](Fixture& f) { f.transcriber.took = 700ms; },
       {{1600, Heard::keyUp}},
       {{1300, "", "hello"}, {1600, "", ""}},
       {"so-far-1.wav", "so-far-2.wav", "rec-1.wav"},
       {false, true, false}},
      {"switched off: no pass runs",
       [](Fixture& f) { f.preferences.set(keys::overlayLiveText, false); },
       {{1200, Heard::keyUp}},
       {{1100, "", ""}},
       {"rec-1.wav"},
       {false}},
      {"a model too slow for live passes: none runs, and the dictation is as before",
       [](Fixture& f) { f.liveTextKeepsUp = false; },
       {{1200, Heard::keyUp}},
       {{1100, "", ""}},
       {"rec-1.wav"},
       {false}},
      {"no pass while the model loads",
       [](Fixture& f) { f.transcriber.ready = false; },
       {{1200, Heard::keyUp}, {2000, Heard::modelReady}},
       {{1100, "", ""}},
       {"rec-1.wav"},
       {false}},
      {"a pass at a pause shows its words like a tick's",
       {},
       {{300, Heard::pause}, {700, Heard::keyUp}},
       {{400, "", "hello"}, {600, "hello", "world"}},
       {"so-far-1.wav", "so-far-2.wav", "rec-1.wav"},
       {false, false, false}},
      {"a pause stops the tick's pass; its own is left to finish at the key-up",
       [](Fixture& f) { f.transcriber.took = 300ms; },
       {{600, Heard::pause}, {610, Heard::pause}, {700, Heard::keyUp}},
       {{900, "", ""}},
       {"so-far-1.wav", "so-far-2.wav", "rec-1.wav"},
       {true, false, false}},
      {"speech after the pause stops its pass, and the ticks go on",
       [](Fixture& f) { f.transcriber.took = 300ms; },
       {{300, Heard::pause}, {320, Heard::resume}, {900, Heard::keyUp}},
       {{850, "", "hello world"}},
       {"so-far-1.wav", "so-far-2.wav", "rec-1.wav"},
       {true, false, false}},
      {"a cancelled recording stops the pass and clears the line",
       {},
       {{1030, Heard::cancel}},
       {{1000, "", "hello"}, {1030, "", ""}, {1100, "", ""}},
       {"so-far-1.wav", "so-far-2.wav"},
       {false, true},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Live words are given before setUp, so a case can still turn them off again.
    giveLiveWords(f);
    if (c.setUp) c.setUp(f);
    std::vector<std::pair<int, std::function<void()>>> timeline;
    for (const auto& [atMs, heard] : c.events) {
      timeline.emplace_back(atMs, [&f, atMs, heard] {
        switch (heard) {
          case Heard::pause:
            return f.controller->handleSpeechPause();
          case Heard::resume:
            return f.controller->handleSpeechResume();
          case Heard::keyUp:
            return f.controller->handleKeyUp(atMs / 1000.0);
          case Heard::cancel:
            return f.controller->cancelRecording();
          case Heard::modelReady:
            f.transcriber.ready = true;
            return f.controller->handleModelReady();
        }
      });
    }
    for (const Shown& shown : c.shown) {
      timeline.emplace_back(shown.atMs, [&f, shown] {
        SCOPED_TRACE(shown.atMs);
        EXPECT_EQ(f.controller->liveLine().settled, QString(shown.settled));
        EXPECT_EQ(f.controller->liveLine().tentative, QString(shown.tentative));
      });
    }
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Key-down at 0; ticks then fall at 510 and 1010, each snapshot answered 5 ms later and
    // transcribed 50 ms after that.
    f.controller->handleKeyDown();
    for (auto& [atMs, action] : timeline) {
      f.scheduler.advanceTo(std::chrono::milliseconds(atMs));
      action();
    }
    f.scheduler.advanceTo(10s);
    const auto [transcribed, stopped] = askedOf(f.transcriber);
    EXPECT_EQ(transcribed, c.transcribed);
    EXPECT_EQ(stopped, c.stopped);
    EXPECT_EQ(f.output.pasted, c.pasted);
    // Whatever happened, no live words may be left showing at the end.
    EXPECT_TRUE(f.controller->liveLine().isEmpty());
    const bool kept = !c.pasted.isEmpty();
    EXPECT_EQ(f.recorder.files, kept ? std::set<QString>{"rec-1.wav"} : std::set<QString>{});
  }
}

// Each live text shown is signalled, and logged at debug level with the time since the
// key-down and the audio it covers.
TEST(DictationControllerTest, LiveTextIsSignalledAndLogged) {
  // Turns on the debug category so the live-text lines reach stderr.
  QLoggingCategory::setFilterRules(QStringLiteral("murmelo.live.debug=true"));
  testing::internal::CaptureStderr();
  Fixture f;
  giveLiveWords(f);
  QSignalSpy changes(f.controller.get(), &DictationController::liveLineChanged);
  f.controller->handleKeyDown();
  f.scheduler.advanceTo(1200ms);
  f.controller->handleKeyUp(1.2);
  f.scheduler.advanceTo(2s);
  const std::string logged = testing::internal::GetCapturedStderr();
  // Resets the rules so later tests log as before.
  QLoggingCategory::setFilterRules(QString());
  EXPECT_EQ(changes.count(), 3);  // "hello", "hello world", cleared at the key-up
  // Tick at 510, snapshot at 515, words at 565; the snapshot reports half of the 2 s duration,
  // hence audio to 1000 ms both times.
  EXPECT_NE(logged.find("live text at 565 ms, audio to 1000 ms: [] hello"), std::string::npos)
      << logged;
  EXPECT_NE(logged.find("live text at 1065 ms, audio to 1000 ms: [hello] world"), std::string::npos)
      << logged;
  EXPECT_EQ(f.output.pasted, QStringList{"final words."});
}

TEST(DictationControllerTest, RecordNamesTheLoadedModelAndTheFrontApplication) {
  Fixture f;
  f.controller->handleKeyDown();
  f.scheduler.advanceTo(500ms);
  f.controller->handleKeyUp(0.5);
  f.scheduler.advanceTo(1s);
  // One press made one record, finished with the transcription's words.
  ASSERT_EQ(f.history.records.size(), 1u);
  const DictationHistory::Entry& entry = f.history.records.begin()->second;
  EXPECT_EQ(entry.text, "hello world.");
  EXPECT_EQ(entry.audioPath, "rec-1.wav");
  // The fake recorder's duration is carried into the record.
  EXPECT_EQ(entry.durationSeconds, 2.0);
  EXPECT_EQ(entry.modelName, "tiny-words");
  EXPECT_EQ(entry.appName, "Text Editor");
  EXPECT_EQ(entry.appID, "org.gnome.TextEditor");
}

// The paste puts back what the clipboard held at the paste: a copy the user made while the
// engine worked is what comes back, not an older one.
TEST(DictationControllerTest, TheClipboardIsSavedAtThePaste) {
  Fixture f;
  f.controller->handleKeyDown();
  f.scheduler.advanceTo(500ms);
  f.controller->handleKeyUp(0.5);
  f.scheduler.advanceTo(530ms);  // the transcription takes until 550
  // Changed after the key-up but before the answer at 550, when the paste's prepare saves it.
  f.output.clipboard = QStringLiteral("copied while the engine worked");
  f.scheduler.advanceTo(1s);
  ASSERT_EQ(f.output.pasted, hello);
  EXPECT_EQ(f.output.saved, "copied while the engine worked");
}

// Built without services, to test the setters alone.
TEST(DictationControllerTest, EqualAssignmentsNotifyNobody) {
  DictationController controller;
  QSignalSpy state(&controller, &DictationController::stateChanged);
  QSignalSpy visible(&controller, &DictationController::overlayVisibleChanged);
  QSignalSpy message(&controller, &DictationController::errorMessageChanged);
  controller.setState(OverlayState::listening);
  controller.setOverlayVisible(false);
  controller.setErrorMessage(QStringLiteral("Mic permission denied"));
  // None of the first three assignments may signal, so each must match what a fresh controller
  // already holds.
  EXPECT_EQ(state.count() + visible.count() + message.count(), 0);
  controller.setState(OverlayState::error);
  controller.setState(OverlayState::error);
  // Only the first change to error signals; setting it again is equal and silent.
  EXPECT_EQ(state.count(), 1);
}

TEST(DictationControllerTest, AnswersArrivingAfterTheControllerIsGoneAreDropped) {
  Fixture f;
  f.controller->handleKeyDown();
  f.scheduler.advanceTo(500ms);
  f.controller->handleKeyUp(0.5);
  f.controller.reset();  // the transcription is still running: the program quits
  // The transcription's answer due at 550 is dropped, so nothing is pasted or finished.
  f.scheduler.advanceTo(5s);
  EXPECT_TRUE(f.output.pasted.isEmpty());
  // The recording keeps its record, to be transcribed again from History.
  EXPECT_EQ(f.history.texts(), QStringList{QString()});
  EXPECT_EQ(f.recorder.files, std::set<QString>{"rec-1.wav"});
}

// Dictations made while the model downloads or loads wait, each with its record, and are
// transcribed in order once it is ready; their words are pasted only into the application
// that was in front at their key-up.
TEST(DictationControllerTest, DictationsMadeBeforeTheModelIsReadyWaitAndKeepTheirOrder) {
  struct Case {
    const char* name;
    bool frontChanges;
    QStringList pasted;
    const char* shown;
  };
  const std::vector<Case> cases{
      {"the same application in front: both pasted, oldest first",
       false,
       {"first.", "first."},
       nullptr},
      {"another application in front: nothing pasted, the words kept",
       true,
       {},
       "Saved in History"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Both dictations are made while the model is not ready.
    f.transcriber.ready = false;
    f.transcriber.transcript = QStringLiteral("first");
    f.controller->handleKeyDown();
    f.scheduler.advanceTo(500ms);
    f.controller->handleKeyUp(0.5);
    f.scheduler.advanceTo(2s);
    f.controller->handleKeyDown();
    f.scheduler.advanceTo(2500ms);
    f.controller->handleKeyUp(0.5);
    EXPECT_EQ(f.controller->errorMessage(), "Transcribing when the model is ready");
    // Both recordings wait, each with a record that has no text yet.
    EXPECT_EQ(f.controller->waitingForModel(), 2u);
    EXPECT_EQ(f.history.texts(), QStringList({"", ""}));

    f.scheduler.advanceTo(5s);
    // The front application changes before the model is ready, so it differs from the one at both
    // key-ups.
    if (c.frontChanges) f.output.front = {QStringLiteral("Chat"), QStringLiteral("org.chat")};
    f.transcriber.ready = true;
    f.controller->handleModelReady();
    f.scheduler.advanceTo(6s);

    EXPECT_EQ(f.controller->waitingForModel(), 0u);
    QStringList asked;
    for (const auto& [path, abort] : f.transcriber.asked) asked.append(path);
    // The waiting recordings are transcribed oldest first.
    EXPECT_EQ(asked, QStringList({"rec-1.wav", "rec-2.wav"}));
    EXPECT_EQ(f.output.pasted, c.pasted);
    // Both records get their words whether or not they were pasted.
    EXPECT_EQ(f.history.texts(), QStringList({"first.", "first."}));
    if (c.shown) {
      EXPECT_EQ(f.controller->errorMessage(), c.shown);
    }
  }
}

}  // namespace

/*
 * Builds the doctor's facts by probing each part in turn. It makes its own Preferences, secret
 * store and AuthService from the default files and does not use a running instance's objects. The
 * model check opens the installed model and, on a thorough run, times a transcription of synthetic
 * audio. The account check restores the stored session and makes a blocking HTTP request inside a
 * nested event loop. All of it runs synchronously on the calling thread.
 */
#include "app/DoctorFactsGatherer.h"

#include "account/AuthService.h"
#include "platform/autostart/LaunchAtLogin.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "engine/Engine.h"
#include "engine/SpeechTranscriber.h"
#include "platform/desktop/BusProbe.h"
#include "platform/desktop/DesktopProbe.h"
#include "platform/secrets/SecretServiceStore.h"
#include "transcription/ModelStore.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace murmelo {
namespace {

using namespace std::chrono_literals;

constexpr double kSpeedTestSeconds = 5.0;
constexpr int kSampleRate = 16000;
constexpr int kServiceTimeoutMs = 3000;
const QString kBusName = QStringLiteral("app.murmelo.Murmelo");

// A voiced-sounding signal (a 150 Hz buzz with harmonics, rising and falling) so the
// decoder does real work rather than stopping at "no speech".
std::vector<float> speedTestAudio() {
  // 5.0 s at 16000 Hz gives 80000 samples.
  std::vector<float> pcm(size_t(kSpeedTestSeconds * kSampleRate));
  for (size_t i = 0; i < pcm.size(); ++i) {
    const double t = double(i) / kSampleRate;
    // A raised cosine with a 1.25 s period: 0 at t=0, 1 at 0.625 s and 0 again at 1.25 s, so there
    // are four swells in the five seconds.
    const double envelope = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / 1.25);
    double s = 0;
    // Harmonics at 150, 300, … 750 Hz, each weighted 1/h. The sum stays within about ±2.28, so
    // after the 0.2 factor a sample stays within about ±0.46.
    for (int h = 1; h <= 5; ++h) s += std::sin(2 * std::numbers::pi * 150.0 * h * t) / h;
    pcm[i] = float(0.2 * envelope * s);
  }
  return pcm;
}

void checkModel(DoctorFacts::Model& model, bool thorough) {
  model.variant = Preferences(Preferences::defaultFilePath()).string(keys::modelVariant);
  const QString path = ModelStore::standard().installedModelPath(model.variant);
  // An empty path means no installed file; family, realTimeFactor and loadError then keep their
  // defaults.
  model.installed = !path.isEmpty();
  if (!model.installed) return;
  try {
    // Whichever family the file holds: the loader checks every byte of either kind.
    auto transcriber = engine::SpeechTranscriber::open(path.toStdString());
    model.family = QString::fromLatin1(engine::familyName(transcriber->family()));
    // A quick run stops after the open, so a model that fails to load is still reported.
    if (!thorough) return;
    const std::vector<float> pcm = speedTestAudio();
    QElapsedTimer timer;
    timer.start();
    transcriber->transcribe(pcm, engine::DecodeOptions{});
    // Milliseconds to seconds, divided by the 5 s of audio: 1250 ms gives 0.25, and anything below
    // 1 is faster than real time.
    model.realTimeFactor = double(timer.elapsed()) / 1000.0 / kSpeedTestSeconds;
  } catch (const std::exception& e) {
    // A throw from either the open or the transcription lands here, and any fields already set
    // stay set.
    model.loadError = QString::fromUtf8(e.what());
  }
}

// Any HTTP answer means the service is there; only a failed connection or silence counts
// as unreachable.
bool serviceAnswers(const QUrl& url) {
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  // The 3000 ms transfer timeout limits how long a silent service can hold the loop.
  request.setTransferTimeout(kServiceTimeoutMs);
  QNetworkReply* reply = network.get(request);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // finished fires on success, error or timeout alike, so the loop always ends.
  loop.exec();
  // A status code exists only when a response came back, so a 404 counts as answered.
  const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  reply->deleteLater();
  return answered;
}

void checkAccount(DoctorFacts::Account& account) {
  Preferences preferences(Preferences::defaultFilePath());
  SecretServiceStore secrets;
  AuthService auth(preferences, secrets);
  auth.restoreSession();
  account.signedIn = auth.state().isSignedIn();
  // The email is set only when signed in and a user record is present.
  if (account.signedIn && auth.state().user()) account.email = auth.state().user()->email;
  account.serviceUrl = auth.baseURL().toString();
  // Reachability is tested against the same base URL that is reported.
  account.serviceReachable = serviceAnswers(auth.baseURL());
}

DoctorFacts::Autostart autostartState() {
  switch (LaunchAtLogin().status()) {
    case LaunchAtLogin::Status::enabled:
      return DoctorFacts::Autostart::on;
    case LaunchAtLogin::Status::requiresApproval:
      return DoctorFacts::Autostart::turnedOffByUser;
    case LaunchAtLogin::Status::notRegistered:
      // notRegistered falls through to off.
      break;
  }
  return DoctorFacts::Autostart::off;
}

}  // namespace

DoctorFacts gatherDoctorFacts(bool thorough) {
  DoctorFacts facts;
  facts.desktop = probeDesktop();
  const auto secretProblem = secretServiceProblem();
  // secretServiceProblem gives a message on failure and nothing on success.
  facts.secretServiceReachable = !secretProblem;
  facts.secretServiceError = secretProblem.value_or(QString());
  // A thorough run gives the sound probe one second; a quick run passes none.
  facts.sound = probeSoundServer(thorough ? std::optional(1000ms) : std::nullopt);
  checkModel(facts.model, thorough);
  checkAccount(facts.account);
  facts.autostart = autostartState();
  // The same bus name that DictationBus claims; an owner means an instance is running.
  facts.instanceRunning = sessionBusNameHasOwner(kBusName);
  return facts;
}

}  // namespace murmelo

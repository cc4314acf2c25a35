#pragma once

#include "platform/audio/SoundServerProbe.h"
#include "platform/desktop/DesktopFacts.h"

#include <QString>
#include <optional>

namespace murmelo {

// Everything the doctor judges, gathered before any verdict is made so that the verdicts
// are a pure function of it.
struct DoctorFacts {
  DesktopFacts desktop;

  bool secretServiceReachable = false;
  QString secretServiceError;

  SoundServerFacts sound;

  struct Model {
    QString variant;
    bool installed = false;
    std::optional<QString> loadError;      // set when the file did not load
    std::optional<double> realTimeFactor;  // seconds of work per second of audio
    QString family;                        // "whisper" or "parakeet", once the file loaded
  } model;

  struct Account {
    bool signedIn = false;
    QString email;
    std::optional<bool> serviceReachable;  // absent: not tried
    QString serviceUrl;
  } account;

  enum class Autostart { off, on, turnedOffByUser } autostart = Autostart::off;
  bool instanceRunning = false;
};

}  // namespace murmelo

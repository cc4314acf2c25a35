/*
 * Builds a settings window for the tests over a preference file, an autostart folder and a models
 * folder, all in one temporary directory. Tests set the public fields first; open() then builds
 * SettingsView from makeContext once and afterwards only switches tabs through the navigator, so
 * later field changes need view.reset(). The view is declared last, so it is destroyed before the
 * preferences, navigator and model store it was given.
 */
#pragma once

#include "core/Preferences.h"
#include "settings/SettingsNavigator.h"
#include "settings/views/SettingsContext.h"
#include "settings/views/SettingsView.h"
#include "transcription/ModelStore.h"
#include "overlay/views/OverlayStylePicker.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace murmelo::test {

// A settings window over a preference file, an autostart folder and a models folder in a
// temporary directory.
class SettingsFixture : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }

  // The lambdas capture this, so inputName and soundSettingsAnswer are read when the window asks,
  // and each restart request adds one to restarts.
  SettingsContext makeContext() {
    return SettingsContext{
        .preferences = prefs,
        .navigator = navigator,
        .models = *models,
        .launchAtLogin = LaunchAtLogin(path("autostart"), QStringLiteral("/usr/bin/murmelo")),
        .restartApplication = [this] { ++restarts; },
        .inputDeviceName = [this] { return inputName; },
        .openSoundSettings = [this] { return soundSettingsAnswer; },
        .shortVersion = QStringLiteral("1.2.3"),
        .buildNumber = QStringLiteral("42"),
        .licensesFile = path("licenses.json"),
        .transcription = transcription,
        .keyBinding = keyBinding,
        .makeOverlayStylePicker = &makeOverlayStylePicker,
    };
  }

  // Opens the window on `tab` and returns the page shown.
  QWidget& open(const char* tab) {
    // Built only on the first open() after construction or view.reset(); fields read by
    // makeContext must be set before then.
    if (!view) {
      view = std::make_unique<SettingsView>(makeContext());
      view->resize(SettingsView::kWidth, SettingsView::kHeight);
      view->show();
    }
    // The page is chosen through the navigator, just as the sidebar does; page() is whatever the
    // view then shows.
    navigator.setSelectedTabID(QString::fromLatin1(tab));
    return *view->page();
  }

  template <typename T>
  T& control(const char* tab, const QString& name) {
    // A missing control throws with its name, so the test fails rather than dereferencing null.
    T* found = open(tab).findChild<T*>(name);
    if (!found) throw std::runtime_error("no control " + name.toStdString());
    return *found;
  }

  QTemporaryDir dir;
  Preferences prefs{dir.filePath("preferences.json")};
  SettingsNavigator navigator;
  std::unique_ptr<ModelStore> models = std::make_unique<ModelStore>(
      dir.filePath("models"), QUrl(QStringLiteral("http://127.0.0.1:9")));
  QString inputName = QStringLiteral("Built-in Microphone");
  int restarts = 0;
  bool soundSettingsAnswer = true;
  TranscriptionService* transcription = nullptr;  // set: the model page follows this engine
  DesktopKeyBinding keyBinding;                   // who binds the key: Murmelo by default
  std::unique_ptr<SettingsView> view;
};

}  // namespace murmelo::test

#pragma once

#include <QFileSystemWatcher>
#include <QObject>

namespace murmelo {

class Preferences;

// Makes a write by another process (`murmelo prefs set`, a second window) show at once:
// watches the preference file and its folder, and on any change lets the store take the new
// file up, which announces every key that differs. The store replaces its file by renaming,
// so the folder is watched too and the file is watched again after each change.
class PreferenceFileWatcher : public QObject {
  Q_OBJECT
 public:
  explicit PreferenceFileWatcher(const Preferences& preferences, QObject* parent = nullptr);

 private:
  void takeUpChanges();

  const Preferences& preferences_;
  QFileSystemWatcher watcher_;
};

}  // namespace murmelo

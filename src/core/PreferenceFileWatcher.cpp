/*
 * Watches the preference file and its folder, and has the store refresh on any change to either.
 * The folder is created first so that it can be watched. The file is added only if it exists;
 * `takeUpChanges` adds it once it appears.
 */
#include "core/PreferenceFileWatcher.h"

#include "core/Preferences.h"

#include <QDir>
#include <QFileInfo>

namespace murmelo {

PreferenceFileWatcher::PreferenceFileWatcher(const Preferences& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {
  const QFileInfo file(preferences_.filePath());
  QDir().mkpath(file.absolutePath());
  watcher_.addPath(file.absolutePath());
  if (file.exists()) watcher_.addPath(file.absoluteFilePath());
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
          &PreferenceFileWatcher::takeUpChanges);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &PreferenceFileWatcher::takeUpChanges);
}

void PreferenceFileWatcher::takeUpChanges() {
  const QString path = QFileInfo(preferences_.filePath()).absoluteFilePath();
  // A rename drops the old file from the watch list; watch the new one.
  if (QFileInfo::exists(path) && !watcher_.files().contains(path)) watcher_.addPath(path);
  // Refreshes on every signal, even when the file is gone at that moment.
  preferences_.refresh();
}

}  // namespace murmelo

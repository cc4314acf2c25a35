#pragma once

#include "core/PreferenceKeys.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace murmelo {

// The per-user preference store: one JSON object in a file, keyed by preference name.
//
// Reads are typed: a stored value of another type reads as absent, so the caller's default
// applies. Every write is stored at once (temporary file, fsync, rename) under a lock file and
// merged with what other processes wrote meanwhile, so two writers never tear the file or
// drop each other's keys. Reads notice a file changed by another process (for example
// `murmelo prefs set`) and take it up. A file that cannot be parsed, at start-up or while
// running, is moved aside and reported, never deleted or written over; the store goes on
// from the values it last read (the defaults at start-up).
class Preferences : public QObject {
  Q_OBJECT
 public:
  explicit Preferences(QString filePath, QObject* parent = nullptr);

  // $XDG_CONFIG_HOME/murmelo/preferences.json (~/.config/... when unset).
  static QString defaultFilePath();

  const QString& filePath() const { return path_; }

  std::optional<bool> boolValue(const QString& key) const;
  std::optional<double> numberValue(const QString& key) const;
  std::optional<QString> stringValue(const QString& key) const;
  std::optional<QByteArray> dataValue(const QString& key) const;
  // The stored value with whatever type it has; absent when the key is absent or its stored
  // form is none of the four types.
  std::optional<PreferenceValue> value(const QString& key) const;

  // Typed reads that fall back to the key's default from the table (false, 0 or empty for a
  // key without one).
  bool boolean(const QString& key) const;
  double number(const QString& key) const;
  QString string(const QString& key) const;

  // Store a value; returns false (and logs) when the file could not be written. The new
  // value is in effect for this process either way.
  bool set(const QString& key, const PreferenceValue& value);
  bool remove(const QString& key);

  // Takes up what another process wrote since the last read, announcing each changed key,
  // without waiting for a read to notice it (an open settings window watching the file).
  void refresh() const { reloadIfChangedOnDisk(); }

 signals:
  // A key's stored value changed, in this process or (noticed at the next read) another.
  void changed(const QString& key);

 private:
  bool update(const QString& key, const std::function<bool(QJsonObject&)>& change);
  QJsonValue stored(const QString& key) const;
  void reloadIfChangedOnDisk() const;
  void reloadFromDisk() const;
  // The file's values; a damaged file is moved aside, reported, and the values last read
  // are returned.
  QJsonObject readFile() const;
  bool writeFile(const QJsonObject& object) const;
  void notifyDifferences(const QJsonObject& before, const QJsonObject& after) const;

  QString path_;
  mutable QJsonObject values_;
  mutable QByteArray fileIdentity_;  // inode, size and mtime of the file last read or written
};

}  // namespace murmelo

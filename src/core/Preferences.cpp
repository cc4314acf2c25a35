#include "core/Preferences.h"

#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {
namespace {

// Data values are stored as {"data": "<base64>"} since JSON has no byte strings.
constexpr char dataField[] = "data";

QJsonValue toJson(const PreferenceValue& value) {
  switch (typeOf(value)) {
    case PreferenceType::Boolean:
      return std::get<bool>(value);
    case PreferenceType::Number:
      return std::get<double>(value);
    case PreferenceType::String:
      return std::get<QString>(value);
    case PreferenceType::Data:
      return QJsonObject{{dataField, QString::fromLatin1(std::get<QByteArray>(value).toBase64())}};
  }
  return {};
}

std::optional<QByteArray> decodeData(const QJsonValue& json) {
  if (!json.isObject()) return std::nullopt;
  const QJsonValue encoded = json.toObject().value(dataField);
  if (!encoded.isString()) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

QByteArray identityOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return QByteArray::number(qulonglong(st.st_ino)) + ':' +
         QByteArray::number(qlonglong(st.st_size)) + ':' +
         QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
         QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

QString errnoText() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over `path`,
// so readers see either the old file or the new one, never a mix.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
  const QByteArray target = QFile::encodeName(path);
  const QByteArray temp = target + ".tmp-" + QByteArray::number(::getpid());
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = errnoText();
    return false;
  }
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  if (!ok) *error = errnoText();
  ::close(fd);
  if (!ok || ::rename(temp.constData(), target.constData()) != 0) {
    if (ok) *error = errnoText();
    ::unlink(temp.constData());
    return false;
  }
  // Make the rename itself durable.
  const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
  const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace

Preferences::Preferences(QString filePath, QObject* parent)
    : QObject(parent), path_(std::move(filePath)) {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  values_ = readFile();
  fileIdentity_ = identityOf(path_);
}

QString Preferences::defaultFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/murmelo/preferences.json");
}

QJsonObject Preferences::readFile() const {
  QFile file(path_);
  if (!file.exists()) return {};
  QString problem;
  QJsonParseError parse{};
  QJsonDocument document;
  if (!file.open(QIODevice::ReadOnly)) {
    problem = file.errorString();
  } else {
    document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError)
      problem = parse.errorString();
    else if (!document.isObject())
      problem = QStringLiteral("the file does not hold a JSON object");
  }
  if (problem.isEmpty()) return document.object();

  // Whenever it is found, at start-up or later: the damaged file is kept for the user and
  // never written over. What this process last read stays in effect (nothing at start-up)
  // and becomes the new file at the next write.
  const QString stamp =
      path_ + QStringLiteral(".corrupt-") +
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
  // Never over an earlier damaged file of the same second: rename refuses an existing name.
  QString aside = stamp;
  bool moved = QFile::rename(path_, aside);
  for (int n = 2; !moved && QFile::exists(aside) && n < 100; ++n) {
    aside = stamp + QLatin1Char('-') + QString::number(n);
    moved = QFile::rename(path_, aside);
  }
  log(QStringLiteral("failed to read preferences"),
      path_ + QStringLiteral(": ") + problem +
          (moved ? QStringLiteral("; moved aside to ") + aside +
                       QString::fromLatin1(values_.isEmpty() ? ", using defaults"
                                                             : ", keeping the settings last read")
                 : QStringLiteral("; could not move it aside, keeping the settings last read")));
  // With the file gone, the next read would take its absence for "all defaults".
  if (moved && !values_.isEmpty()) writeFile(values_);
  return values_;
}

void Preferences::reloadIfChangedOnDisk() const {
  if (identityOf(path_) == fileIdentity_) return;
  // A damaged file is moved aside under the lock, so a good file another writer renames
  // into place at that moment is never the one moved.
  QLockFile lock(path_ + QStringLiteral(".lock"));
  lock.setStaleLockTime(5000);
  lock.tryLock(2000);
  reloadFromDisk();
}

void Preferences::reloadFromDisk() const {
  const QJsonObject before = values_;
  const QByteArray identity = identityOf(path_);
  values_ = identity.isEmpty() ? QJsonObject{} : readFile();
  fileIdentity_ = identityOf(path_);
  notifyDifferences(before, values_);
}

void Preferences::notifyDifferences(const QJsonObject& before, const QJsonObject& after) const {
  QSet<QString> names;
  for (auto it = before.begin(); it != before.end(); ++it) names.insert(it.key());
  for (auto it = after.begin(); it != after.end(); ++it) names.insert(it.key());
  QStringList changedKeys;
  for (const QString& name : names) {
    if (before.value(name) != after.value(name)) changedKeys.append(name);
  }
  if (changedKeys.isEmpty()) return;
  // Reads are const and may run inside a caller's own handler: tell listeners in the next
  // turn of the event loop rather than re-entering them now.
  QPointer<Preferences> self(const_cast<Preferences*>(this));
  QTimer::singleShot(0, self, [self, changedKeys] {
    for (const QString& key : changedKeys) emit self->changed(key);
  });
}

QJsonValue Preferences::stored(const QString& key) const {
  reloadIfChangedOnDisk();
  return values_.value(key);
}

std::optional<bool> Preferences::boolValue(const QString& key) const {
  const QJsonValue v = stored(key);
  if (!v.isBool()) return std::nullopt;
  return v.toBool();
}

std::optional<double> Preferences::numberValue(const QString& key) const {
  const QJsonValue v = stored(key);
  if (!v.isDouble()) return std::nullopt;
  return v.toDouble();
}

std::optional<QString> Preferences::stringValue(const QString& key) const {
  const QJsonValue v = stored(key);
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

std::optional<QByteArray> Preferences::dataValue(const QString& key) const {
  return decodeData(stored(key));
}

std::optional<PreferenceValue> Preferences::value(const QString& key) const {
  const QJsonValue v = stored(key);
  if (v.isBool()) return v.toBool();
  if (v.isDouble()) return v.toDouble();
  if (v.isString()) return v.toString();
  if (auto data = decodeData(v)) return *data;
  return std::nullopt;
}

namespace {
template <typename V>
V tableDefault(const QString& key, V fallback) {
  const PreferenceKey* row = findPreferenceKey(key);
  if (row && row->defaultValue && std::holds_alternative<V>(*row->defaultValue)) {
    return std::get<V>(*row->defaultValue);
  }
  return fallback;
}
}  // namespace

bool Preferences::boolean(const QString& key) const {
  return boolValue(key).value_or(tableDefault<bool>(key, false));
}

double Preferences::number(const QString& key) const {
  return numberValue(key).value_or(tableDefault<double>(key, 0.0));
}

QString Preferences::string(const QString& key) const {
  return stringValue(key).value_or(tableDefault<QString>(key, QString()));
}

bool Preferences::set(const QString& key, const PreferenceValue& value) {
  const QJsonValue json = toJson(value);
  return update(key, [&](QJsonObject& values) {
    if (values.value(key) == json) return false;  // an equal value notifies nobody
    values.insert(key, json);
    return true;
  });
}

bool Preferences::remove(const QString& key) {
  return update(key, [&](QJsonObject& values) {
    values.remove(key);
    return true;
  });
}

bool Preferences::update(const QString& key, const std::function<bool(QJsonObject&)>& change) {
  // The lock orders writers of several processes; without it (a stuck lock) we still write,
  // since the rename alone never leaves a torn file.
  QLockFile lock(path_ + QStringLiteral(".lock"));
  lock.setStaleLockTime(5000);
  lock.tryLock(2000);
  // Always read again before merging: two writes of the same size within one tick of the
  // file system's clock leave size and time alike, and a reused inode would hide them.
  reloadFromDisk();
  const bool had = values_.contains(key);
  if (!change(values_)) return true;
  if (!had && !values_.contains(key)) return true;
  const bool written = writeFile(values_);
  emit changed(key);
  return written;
}

bool Preferences::writeFile(const QJsonObject& object) const {
  QString error;
  if (!writeAtomically(path_, QJsonDocument(object).toJson(QJsonDocument::Indented), &error)) {
    log(QStringLiteral("failed to save preferences"), path_ + QStringLiteral(": ") + error);
    return false;
  }
  fileIdentity_ = identityOf(path_);
  return true;
}

}  // namespace murmelo

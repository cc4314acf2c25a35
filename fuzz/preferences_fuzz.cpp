// libFuzzer target: any bytes in the preference file must be read, or moved aside as
// damaged, and every typed read must answer; never a crash or an over-read.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

namespace {

// Every write of the file is flushed to disk; on a memory file system that costs nothing,
// which makes the fuzzer about fifteen times faster.
QTemporaryDir& scratch() {
  static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                               ? QStringLiteral("/dev/shm/preferences-fuzz-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/preferences-fuzz-XXXXXX"));
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString folder = scratch().filePath("run");
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  const QString path = folder + "/preferences.json";
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  murmelo::Preferences prefs(path);
  for (const murmelo::PreferenceKey& row : murmelo::preferenceKeys()) {
    const QString key = QString::fromLatin1(row.name);
    (void)prefs.value(key);
    (void)prefs.boolean(key);
    (void)prefs.number(key);
    (void)prefs.string(key);
    (void)prefs.dataValue(key);
  }
  prefs.set(murmelo::keys::hotkeyToggleMode, true);
  // The change notices go out in the next turn of the event loop, as in the program.
  QCoreApplication::sendPostedEvents();
  return 0;
}

/*
 * Creates folders and files that only their owner can reach, and narrows existing ones. makeFolder
 * creates each missing level with owner-only mode and then tightens the target. createFile makes a
 * new owner-only file, or tightens whatever already sits at the path. tighten removes group and
 * other bits, and logs when the change fails.
 */
#include "core/PrivateFiles.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace murmelo {
namespace {

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions othersAccess = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

}  // namespace

bool PrivateFiles::makeFolder(const QString& path) {
  // Made one level at a time, each with its mode: QDir::mkpath would give the parents it
  // makes the umask's mode.
  QStringList missing;
  // Walks upward from the cleaned absolute path, collecting each level that does not exist yet,
  // outermost first. It stops at the root, whose parent is itself.
  for (QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !QFileInfo::exists(at);) {
    missing.prepend(at);
    const QString parent = QFileInfo(at).absolutePath();
    if (parent == at) break;
    at = parent;
  }
  for (const QString& folder : missing) {
    // Stops at the first failure, since nothing below it can be made; the isDir check below
    // decides the result.
    if (!QDir().mkdir(folder, ownerOnly)) break;
  }
  // A path that ends up as a file, or is still absent, returns false.
  if (!QFileInfo(path).isDir()) return false;
  tighten(path);
  return true;
}

bool PrivateFiles::createFile(const QString& path) {
  if (QFileInfo::exists(path)) {
    tighten(path);
    return true;
  }
  QFile file(path);
  // NewOnly fails if something appeared between the exists check and the open, and then returns
  // false.
  return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner);
}

void PrivateFiles::tighten(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return;
  // Nothing to strip, so no chmod is attempted.
  if (!(info.permissions() & othersAccess)) return;
  // Keeps the owner bits only; for example 0755 becomes 0700 and 0644 becomes 0600.
  if (!QFile::setPermissions(path, info.permissions() & ownerOnly)) {
    log(QStringLiteral("could not make private"), path + QStringLiteral(": permissions unchanged"));
  }
}

}  // namespace murmelo

#pragma once

#include <QString>

namespace murmelo {

// Files that hold the user's words (the history, the recordings) are the owner's alone,
// whatever the process umask: on a machine shared by several users nobody else may read a
// transcript or a recording.
class PrivateFiles {
 public:
  // Makes the folder and every missing parent with mode 0700, and takes group and other
  // access from the folder itself when it already exists. False when it is no folder after.
  static bool makeFolder(const QString& path);
  // Creates an empty file with mode 0600 unless something exists there already (which is
  // tightened instead). False when neither worked.
  static bool createFile(const QString& path);
  // Takes group and other access from an existing file or folder; the owner's stays.
  static void tighten(const QString& path);
};

}  // namespace murmelo

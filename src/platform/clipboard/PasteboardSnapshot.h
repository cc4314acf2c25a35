#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace murmelo {

// What the clipboard held, kept so it can be put back exactly.
struct PasteboardSnapshot {
  // One type the clipboard offered and its bytes. `encoding` and `unitBits` say how the
  // bytes travelled (on X11 the property type, such as "UTF8_STRING" or "ATOM", and the unit
  // size 8, 16 or 32) so they can be offered again the same way.
  struct Entry {
    QString type;
    QByteArray data;
    QString encoding;
    int unitBits = 8;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  using Item = QList<Entry>;

  // One item per clipboard item, in clipboard order (X11 has at most one). Empty: the
  // clipboard held nothing.
  QList<Item> items;

  bool isEmpty() const { return items.isEmpty(); }

  // The most a snapshot keeps of the user's clipboard, every type together: a clipboard
  // owner may offer any amount (a video, a disk image), and all of it would sit in memory
  // until the restore. Types that would go over it are left out, and the log says which.
  static constexpr qsizetype kByteLimit = 16 * 1024 * 1024;
  friend bool operator==(const PasteboardSnapshot&, const PasteboardSnapshot&) = default;
};

}  // namespace murmelo

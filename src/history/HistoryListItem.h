#pragma once

#include "history/TranscriptionRecord.h"

#include <QString>
#include <optional>

namespace murmelo {

// One row of the history list, as shown: everything is text ready to draw.
struct HistoryListItem {
  QString icon;  // app icon key ("slack", "mail", ..., "document")
  QString text;  // the record's preview
  QString meta;  // the app name, "Murmelo" when the record has none
  QString ago;   // list time label · duration, e.g. "3:42pm · 0:07"
  bool isSelected = false;

  static HistoryListItem from(const TranscriptionRecord& record, bool isSelected,
                              const DisplayClock& clock = DisplayClock::current());

  // The icon key of a receiving application's identifier; the first match wins.
  static QString iconKey(const std::optional<QString>& appID);
  // The symbol name drawn for an icon key.
  static QString iconSymbol(const QString& key);
  // The app shown for a record: its name, or "Murmelo" when the platform gave none.
  static QString appLabel(const TranscriptionRecord& record);
};

}  // namespace murmelo

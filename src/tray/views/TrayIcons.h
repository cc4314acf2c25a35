#pragma once

#include "tray/TrayStatus.h"

#include <QIcon>
#include <map>

namespace murmelo {

// The tray's icons, drawn once per symbol at the sizes tray hosts ask for and kept.
class TrayIcons {
 public:
  const QIcon& icon(const TrayIconChoice& choice);

 private:
  std::map<TrayIconSymbol, QIcon> icons_;
};

}  // namespace murmelo

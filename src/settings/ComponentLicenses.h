#pragma once

#include <QString>
#include <vector>

namespace murmelo {

// One open-source component the program is built on, as the About page lists it.
struct ComponentLicense {
  QString name;
  QString license;
  QString url;
  friend bool operator==(const ComponentLicense&, const ComponentLicense&) = default;
};

// The list the build writes beside the program (scripts/collect-licenses.sh reads which
// libraries the executable really links and their packages' copyright files), so the page
// never names a component by hand.
class ComponentLicenses {
 public:
  // licenses.json beside the executable, else the installed copy under share/murmelo.
  static QString defaultFilePath();
  // The entries of a list file in file order; empty when it is missing or unreadable.
  static std::vector<ComponentLicense> load(const QString& path);
};

}  // namespace murmelo

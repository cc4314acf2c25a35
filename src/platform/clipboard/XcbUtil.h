#pragma once

#include <QByteArray>
#include <QString>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace murmelo::xcb {

// Owns one reply or event from libxcb, which hands them out with malloc.
template <typename T>
using Ptr = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Ptr<T> own(T* pointer) {
  return Ptr<T>(pointer, &std::free);
}

// XCB_NONE when the atom cannot be made.
xcb_atom_t intern(xcb_connection_t* connection, const QByteArray& name);
QString atomName(xcb_connection_t* connection, xcb_atom_t atom);

// A property in full (all of its value, however long), or nothing when it is absent or the
// window is gone. `format` is 8, 16 or 32; 32-bit values are kept as 4-byte units.
struct Property {
  xcb_atom_t type = XCB_NONE;
  uint8_t format = 0;
  QByteArray data;
};
std::optional<Property> readProperty(xcb_connection_t* connection, xcb_window_t window,
                                     xcb_atom_t property, bool deleteAfter);

}  // namespace murmelo::xcb

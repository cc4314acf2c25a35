/*
 * Thin synchronous wrappers over libxcb requests. Each one sends a request, blocks on its reply
 * and hands the malloc'd reply to `own`, so it is freed on return. A missing reply becomes an
 * empty result: XCB_NONE, an empty string, or no Property.
 */
#include "platform/clipboard/XcbUtil.h"

#include <limits>

namespace murmelo::xcb {

xcb_atom_t intern(xcb_connection_t* connection, const QByteArray& name) {
  // only_if_exists is 0, so the server creates the atom when it does not exist yet. The name
  // length is narrowed to uint16_t, the width the request carries.
  const auto cookie = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData());
  // With no error pointer, a failed request gives a null reply, which is mapped to XCB_NONE below.
  const auto reply = own(xcb_intern_atom_reply(connection, cookie, nullptr));
  return reply ? reply->atom : XCB_NONE;
}

QString atomName(xcb_connection_t* connection, xcb_atom_t atom) {
  if (atom == XCB_NONE) return {};
  const auto reply =
      own(xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
  if (!reply) return {};
  // The name is not terminated, so its length is passed explicitly.
  return QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                             xcb_get_atom_name_name_length(reply.get()));
}

std::optional<Property> readProperty(xcb_connection_t* connection, xcb_window_t window,
                                     xcb_atom_t property, bool deleteAfter) {
  // One request for the whole value: the length is in 4-byte units, so this asks for all.
  const uint32_t everything = std::numeric_limits<uint32_t>::max() / 4;
  // When deleteAfter is set, the server deletes the property only if this read returned the whole
  // value (nothing left after it).
  const auto cookie = xcb_get_property(connection, deleteAfter ? 1 : 0, window, property,
                                       XCB_GET_PROPERTY_TYPE_ANY, 0, everything);
  const auto reply = own(xcb_get_property_reply(connection, cookie, nullptr));
  // A reply whose type is XCB_NONE means the window has no such property, so it counts as absent.
  if (!reply || reply->type == XCB_NONE) return std::nullopt;
  Property result;
  result.type = reply->type;
  result.format = reply->format;
  // The length is in bytes, not items: three format-32 items give 12 bytes, all copied into data.
  const int length = xcb_get_property_value_length(reply.get());
  result.data = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
  return result;
}

}  // namespace murmelo::xcb

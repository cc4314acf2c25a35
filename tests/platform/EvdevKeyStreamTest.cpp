/*
 * Tests a stream that turns raw evdev input events into key press and release changes, reporting
 * each key's transition once. Autorepeats and duplicate presses are ignored. After an overflow
 * notice, the stream asks its state callback once for the keys the device holds and reports the
 * difference. No readable state, or an explicit releaseAll, releases every key it still counts as
 * held.
 */
#include "platform/keys/EvdevKeyStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace murmelo {
namespace {

// The value follows evdev: 1 is a press, 0 a release and 2 an autorepeat.
input_event key(int code, int value) {
  input_event e{};
  e.type = EV_KEY;
  e.code = uint16_t(code);
  e.value = value;
  return e;
}

// SYN_REPORT ends a packet; passing SYN_DROPPED instead gives the kernel's overflow notice.
input_event syn(int code = SYN_REPORT) {
  input_event e{};
  e.type = EV_SYN;
  e.code = uint16_t(code);
  return e;
}

using Changes = std::vector<KeyChange>;

TEST(EvdevKeyStream, ReportsEachChangeOnceAndIgnoresRepeats) {
  // No state callback is given, because this input never overflows and so nothing is ever queried.
  EvdevKeyStream stream({});
  // The autorepeat (value 2) and the second press of an Alt already held produce no change, so six
  // packets give four changes.
  const std::vector<input_event> events{key(KEY_LEFTALT, 1), syn(), key(KEY_LEFTALT, 2), syn(),
                                        key(KEY_LEFTALT, 1), syn(), key(KEY_A, 1),       syn(),
                                        key(KEY_A, 0),       syn(), key(KEY_LEFTALT, 0), syn()};
  EXPECT_EQ(stream.feed(events),
            (Changes{{KEY_LEFTALT, true}, {KEY_A, true}, {KEY_A, false}, {KEY_LEFTALT, false}}));
}

TEST(EvdevKeyStream, DroppedEventsAreReplacedByTheDevicesOwnState) {
  KeyStateBits deviceHolds;
  int queries = 0;
  EvdevKeyStream stream([&] {
    ++queries;
    return std::optional(deviceHolds);
  });
  EXPECT_EQ(stream.feed(std::vector{key(KEY_LEFTALT, 1), syn()}), (Changes{{KEY_LEFTALT, true}}));

  // The release of Left Alt was lost in the overflow; Right Alt went down meanwhile. What
  // arrives between the notice and the next report is a partial packet and is ignored.
  deviceHolds.set(KEY_RIGHTALT);
  // The Left Ctrl press sits in the partial packet and is dropped. Left Shift comes in a whole
  // packet after the resync and is reported after the diff's two changes.
  const std::vector<input_event> overflow{syn(SYN_DROPPED), key(KEY_LEFTCTRL, 1), syn(),
                                          key(KEY_LEFTSHIFT, 1), syn()};
  EXPECT_EQ(stream.feed(overflow),
            (Changes{{KEY_LEFTALT, false}, {KEY_RIGHTALT, true}, {KEY_LEFTSHIFT, true}}));
  // The device is queried once per overflow, not once per event.
  EXPECT_EQ(queries, 1);

  // After the resync the stream is in step again.
  EXPECT_EQ(stream.feed(std::vector{key(KEY_RIGHTALT, 0), syn()}),
            (Changes{{KEY_RIGHTALT, false}}));
}

TEST(EvdevKeyStream, UnknownStateOrUnplugReleasesEverythingHeld) {
  // The callback returns no state, so the stream cannot tell what is held and releases Left Meta.
  EvdevKeyStream unreadable([] { return std::optional<KeyStateBits>(); });
  unreadable.feed(std::vector{key(KEY_LEFTMETA, 1), syn()});
  EXPECT_EQ(unreadable.feed(std::vector{syn(SYN_DROPPED), syn()}),
            (Changes{{KEY_LEFTMETA, false}}));

  EvdevKeyStream unplugged({});
  unplugged.feed(std::vector{key(KEY_LEFTALT, 1), key(KEY_LEFTSHIFT, 1), syn()});
  // Shift is released before Alt although Alt went down first. A second call finds nothing held
  // and returns no changes.
  EXPECT_EQ(unplugged.releaseAll(), (Changes{{KEY_LEFTSHIFT, false}, {KEY_LEFTALT, false}}));
  EXPECT_TRUE(unplugged.releaseAll().empty());
}

}  // namespace
}  // namespace murmelo

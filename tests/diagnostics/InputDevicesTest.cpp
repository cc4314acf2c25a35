#include "platform/desktop/InputDevices.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

// Trimmed from a laptop's /proc/bus/input/devices: lid switch, power button, keyboard,
// a headset's buttons (keys, no repeat), a mouse, and a second keyboard as the last block
// with no blank line after it.
constexpr char kDevices[] = R"(I: Bus=0019 Vendor=0000 Product=0005 Version=0000
N: Name="Lid Switch"
H: Handlers=event0
B: EV=21

I: Bus=0019 Vendor=0000 Product=0001 Version=0000
N: Name="Power Button"
H: Handlers=kbd event1
B: EV=3
B: KEY=10000000000000 0

I: Bus=0011 Vendor=0001 Product=0001 Version=ab83
N: Name="AT Translated Set 2 keyboard"
H: Handlers=sysrq kbd leds event3
B: EV=120013
B: KEY=402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe

I: Bus=0003 Vendor=046d Product=0a8f Version=0111
N: Name="Logitech USB Headset Consumer Control"
H: Handlers=kbd event7
B: EV=13

I: Bus=0003 Vendor=046d Product=c077 Version=0111
N: Name="Logitech USB Optical Mouse"
H: Handlers=mouse0 event8
B: EV=17

I: Bus=0003 Vendor=05ac Product=024f Version=0111
N: Name="USB Keyboard"
H: Handlers=sysrq kbd leds event12
B: EV=120013)";

TEST(InputDevices, KeyboardsAreTheRepeatingKbdDevices) {
  EXPECT_EQ(keyboardEventNodes(kDevices), QStringList({"event3", "event12"}));
  EXPECT_TRUE(keyboardEventNodes("").isEmpty());
}

}  // namespace
}  // namespace murmelo

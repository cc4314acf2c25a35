// Presses and releases keys by Linux key code through mutter's remote-desktop keyboard, for
// tests under a headless mutter.
//   mutter_key down CODE | up CODE | sleep MS ...   e.g. mutter_key down 56 sleep 300 up 56
//   mutter_key hold   keeps a session (and so a keyboard on the seat) until killed
// A headless mutter's seat has no keyboard until a remote-desktop session gives it one, and
// without a keyboard windows get no focus and wl-copy does not work.
#include "platform/gnome/MutterRemoteDesktopKeyboard.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString error;
  auto keyboard = murmelo::MutterRemoteDesktopKeyboard::open(error);
  if (!keyboard) {
    std::fprintf(stderr, "mutter_key: %s\n", qPrintable(error));
    return 1;
  }
  constexpr int kShift = 42;
  if (argc == 2 && std::strcmp(argv[1], "hold") == 0) {
    if (!keyboard->key(kShift, true, error) || !keyboard->key(kShift, false, error)) return 1;
    std::printf("holding\n");
    std::fflush(stdout);
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "sleep") == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(value));
    } else if (!keyboard->key(value, std::strcmp(argv[i], "down") == 0, error)) {
      std::fprintf(stderr, "mutter_key: %s\n", qPrintable(error));
      return 1;
    }
  }
  return 0;
}

// Presses and releases keys by Linux key code through mutter's remote-desktop keyboard, for
// tests under a headless mutter.
//   mutter_key down CODE | up CODE | sleep MS | wait ...   e.g. mutter_key down 56 sleep 300 up 56
// `wait` prints "waiting" once the keys before it are in and goes on after a line on standard
// input: a key held exactly as long as the test needs, however slow the machine is.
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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "wait") == 0) {
      std::printf("waiting\n");
      std::fflush(stdout);
      char line[64];
      (void)std::fgets(line, sizeof line, stdin);
      continue;
    }
    if (i + 1 >= argc) break;
    const char* command = argv[i];
    const int value = std::atoi(argv[++i]);
    if (std::strcmp(command, "sleep") == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(value));
    } else if (!keyboard->key(value, std::strcmp(command, "down") == 0, error)) {
      std::fprintf(stderr, "mutter_key: %s\n", qPrintable(error));
      return 1;
    }
  }
  return 0;
}

// Presses and releases keys by Linux key code through KWin's fake input, for tests under
// a headless KWin started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.
//   fake_input_key down CODE | up CODE | sleep MS | wait ...
//   e.g. fake_input_key down 56 sleep 300 up 56
// `wait` prints "waiting" once the keys before it are in and goes on after a line on standard
// input: a key held over a step of unknown length stays on one device, since KWin 6 lets go
// of a device's keys when the device goes away.
#include "platform/fakeinput/KwinFakeInput.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  auto input = murmelo::KwinFakeInput::connect(QStringLiteral("test keys"));
  if (!input) {
    std::fprintf(stderr, "fake_input_key: no fake input on this Wayland display\n");
    return 1;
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
    } else if (!input->key(value, std::strcmp(command, "down") == 0)) {
      std::fprintf(stderr, "fake_input_key: the compositor went away\n");
      return 1;
    }
  }
  return 0;
}

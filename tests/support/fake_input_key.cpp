// Presses and releases keys by Linux key code through KWin's fake input, for tests under
// a headless KWin started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.
//   fake_input_key down CODE | up CODE | sleep MS ...   e.g. fake_input_key down 56 sleep 300 up 56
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
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "sleep") == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(value));
    } else if (!input->key(value, std::strcmp(argv[i], "down") == 0)) {
      std::fprintf(stderr, "fake_input_key: the compositor went away\n");
      return 1;
    }
  }
  return 0;
}

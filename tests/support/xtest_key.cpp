// Presses and releases keys by Linux key code through XTest, for tests that need exact
// keys (keysym-based tools may pick another key code for the same symbol).
//   xtest_key down CODE | up CODE | sleep MS | stamp 0 ...   e.g. xtest_key down 56 sleep 300 up 56
// "stamp" prints the steady clock in microseconds once every earlier event has reached the
// server.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "xtest_key: cannot open display\n");
    return 1;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "stamp") == 0) {
      XSync(display, False);
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::printf("%lld\n",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
      std::fflush(stdout);
      continue;
    }
    if (std::strcmp(argv[i], "sleep") == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(value));
      continue;
    }
    const bool down = std::strcmp(argv[i], "down") == 0;
    XTestFakeKeyEvent(display, unsigned(value + 8), down ? True : False, CurrentTime);
    XFlush(display);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}

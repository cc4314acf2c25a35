/*
 * Finds KWin's fake-input global on the Wayland registry, binds it at the version that has
 * keyboard_key, and authenticates with a reason before handing out an object that owns both the
 * display connection and the bound interface. connect makes one round trip to collect the globals
 * and another after authenticating. key sends one key and waits for a round trip. The destructor
 * destroys the interface before disconnecting.
 */
#include "platform/fakeinput/KwinFakeInput.h"

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace murmelo {
namespace {

// keyboard_key arrived in version 4; older versions have only the pointer.
constexpr uint32_t kKeyboardVersion = 4;

// Version stays 0 when the global is never advertised, so the version check in connect also
// rejects a missing interface.
struct Found {
  uint32_t name = 0;
  uint32_t version = 0;
};

// Each matching global overwrites the record, so the last one announced wins.
void onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0) return;
  *static_cast<Found*>(data) = {name, version};
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

}  // namespace

std::unique_ptr<KwinFakeInput> KwinFakeInput::connect(const QString& reason) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return nullptr;
  // Static because the registry keeps a pointer to the listener for as long as it lives.
  static const wl_registry_listener listener{onGlobal, onGlobalRemove};
  Found found;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &found);
  // After this round trip every global has been announced, so found is complete.
  wl_display_roundtrip(display);
  // Covers both an absent global (version 0) and one older than 4.
  if (found.version < kKeyboardVersion) {
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return nullptr;
  }
  auto* input = static_cast<org_kde_kwin_fake_input*>(
      wl_registry_bind(registry, found.name, &org_kde_kwin_fake_input_interface, kKeyboardVersion));
  wl_registry_destroy(registry);
  org_kde_kwin_fake_input_authenticate(input, "Murmelo", reason.toUtf8().constData());
  wl_display_roundtrip(display);
  return std::unique_ptr<KwinFakeInput>(new KwinFakeInput(display, input));
}

KwinFakeInput::KwinFakeInput(wl_display* display, org_kde_kwin_fake_input* input)
    : display_(display), input_(input) {}

KwinFakeInput::~KwinFakeInput() {
  org_kde_kwin_fake_input_destroy(input_);
  wl_display_disconnect(display_);
}

bool KwinFakeInput::key(int linuxKeycode, bool down) {
  // down maps to 1 for a press and 0 for a release.
  org_kde_kwin_fake_input_keyboard_key(input_, uint32_t(linuxKeycode), down ? 1 : 0);
  // A round trip, so the key has reached the compositor before the caller goes on.
  return wl_display_roundtrip(display_) >= 0;
}

}  // namespace murmelo

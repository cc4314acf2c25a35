#pragma once

#include "platform/clipboard/PasteboardSnapshot.h"

#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;
struct zwlr_data_control_offer_v1;

class QSocketNotifier;

namespace murmelo {

// The clipboard of compositors that offer the clipboard-control interface (sway, Hyprland and
// the other wlroots compositors, KWin), on a Wayland connection of its own: Qt's clipboard
// needs keyboard focus, which the program never has. Unlike the wl-clipboard tools it serves
// our content to every reader, tells each read and the moment another client takes the
// clipboard, and offers any number of types. Main thread only.
class WaylandDataControl : public QObject {
  Q_OBJECT
 public:
  // Nothing when there is no Wayland display or the compositor lacks the interface.
  static std::unique_ptr<WaylandDataControl> connect();
  ~WaylandDataControl() override;

  // Every type the clipboard offers now with its bytes; types that cannot be read within a
  // second are left out. Empty when the clipboard holds nothing.
  PasteboardSnapshot::Item content();
  // Makes `entries` the clipboard's content, served to every reader until another client
  // takes the clipboard; no entries empties it. False when the connection is gone.
  bool offer(const PasteboardSnapshot::Item& entries);
  // True while what `offer` last put there is still the clipboard's content. Asks the
  // compositor, so a copy made a moment ago counts.
  bool ownsClipboard();
  // For a process about to exit while its content is on the clipboard: a background copy
  // of this process serves it until another client takes the clipboard. False when nothing
  // needed serving or no background process could be started.
  bool keepServingAfterExit();
  // Serves the reads already asked for, without waiting for more.
  void servePending() { dispatch(); }

 signals:
  // A client read one type of our content.
  void served(const QString& type);
  // Another client's content replaced ours.
  void taken();

 private:
  WaylandDataControl() = default;
  bool bind();
  void dispatch();
  void serve(const QString& type, int fd);
  void notify(std::function<void()> signal);
  // One type of `offer`; nothing when it fails or is over `limit` bytes (`tooLarge`).
  std::optional<QByteArray> receive(zwlr_data_control_offer_v1* offer, const QString& type,
                                    std::chrono::steady_clock::time_point deadline, qsizetype limit,
                                    bool& tooLarge);

  static void onGlobal(void* self, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version);
  static void onDataOffer(void* self, zwlr_data_control_device_v1*,
                          zwlr_data_control_offer_v1* offer);
  static void onSelection(void* self, zwlr_data_control_device_v1*,
                          zwlr_data_control_offer_v1* offer);
  static void onFinished(void* self, zwlr_data_control_device_v1*);
  static void onOfferType(void* self, zwlr_data_control_offer_v1* offer, const char* type);
  static void onSend(void* self, zwlr_data_control_source_v1* source, const char* type, int fd);
  static void onCancelled(void* self, zwlr_data_control_source_v1* source);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_data_control_manager_v1* manager_ = nullptr;
  zwlr_data_control_device_v1* device_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
  // Offers announced by the compositor with their types, until replaced.
  std::map<zwlr_data_control_offer_v1*, QStringList> offers_;
  zwlr_data_control_offer_v1* selection_ = nullptr;
  // Our content while it is the clipboard's.
  zwlr_data_control_source_v1* source_ = nullptr;
  PasteboardSnapshot::Item entries_;
  // In the background copy, which has no event loop to tell anything to.
  bool detached_ = false;
};

}  // namespace murmelo

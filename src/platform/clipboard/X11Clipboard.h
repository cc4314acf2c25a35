#pragma once

#include "platform/clipboard/PasteboardSnapshot.h"
#include "platform/clipboard/XcbUtil.h"

#include <QDeadlineTimer>
#include <functional>
#include <optional>
#include <vector>

namespace murmelo {

// The CLIPBOARD selection over one XCB connection: reads every target another client
// offers (INCR included) and offers content of our own from a hidden window, serving
// TARGETS, TIMESTAMP, MULTIPLE and large data in INCR chunks.
//
// A clipboard on X11 lives only as long as its owner, so whatever we put there is served
// from this object until another client takes the selection.
class X11Clipboard {
 public:
  X11Clipboard(xcb_connection_t* connection, xcb_window_t root);
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  PasteboardSnapshot snapshot();
  // Offers `text` as UTF-8 and Latin-1 text together with the hint that tells clipboard
  // managers to skip it. False when the selection could not be taken.
  bool setTransientText(const QString& text);
  // Offers the snapshot's first item; with an empty snapshot gives the selection up. Only
  // while we still own the selection, and with the time we took it: a copy another client
  // made after that time wins even when its request is still on its way to the server.
  // False when the selection was not ours to give back.
  bool restore(const PasteboardSnapshot& snapshot);

  // What we offered is still the selection's content, as far as the events that have
  // arrived and the server itself say.
  bool stillOwns();
  bool holds() const { return owning_; }
  // Still owning, or still sending a large value to a client that asked before.
  bool hasWorkLeft() const { return owning_ || !transfers_.empty(); }

  // Handles every event that can be read without blocking.
  void dispatchPending();
  // Serves requests until another client takes the selection and every transfer ended, or
  // the connection breaks.
  void serveUntilTaken();

  // Called while events are handled, which may be inside any call above: keep them short
  // and defer real work.
  // Every read of the transient text, not only the first: mutter's clipboard manager reads
  // each new selection the moment it appears, ahead of the paste target's own read.
  std::function<void()> onTransientFetched;
  std::function<void()> onTaken;

 private:
  struct Offer {
    xcb_atom_t target;
    xcb_atom_t type;
    uint8_t format;
    QByteArray data;
  };
  struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    uint8_t format;
    QByteArray data;
    qsizetype sent = 0;
    bool transient = false;
    QDeadlineTimer idle;
  };

  void handle(const xcb_generic_event_t* event);
  void handleSelectionRequest(const xcb_selection_request_event_t& request);
  void handleSelectionClear(const xcb_selection_clear_event_t& clear);
  void handlePropertyNotify(const xcb_property_notify_event_t& notify);
  bool serveTarget(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
  bool serveMultiple(xcb_window_t requestor, xcb_atom_t property);
  bool writeOffer(xcb_window_t requestor, xcb_atom_t property, const Offer& offer);
  void continueTransfer(Transfer& transfer);
  void dropIdleTransfers();
  void noteFetched();

  bool waitFor(const std::function<bool()>& done, int timeoutMs);
  xcb_timestamp_t serverTime();
  xcb_window_t selectionOwner();
  // Takes the selection at `time` (a new server time when none is given).
  bool own(QList<Offer> offers, bool transient, std::optional<xcb_timestamp_t> time = {});
  // The selection's value as `target`; nothing when the owner fails, stalls or sends more
  // than `limit` bytes (then `tooLarge` is set).
  std::optional<xcb::Property> convert(xcb_atom_t target, xcb_timestamp_t time,
                                       qsizetype limit = PasteboardSnapshot::kByteLimit,
                                       bool* tooLarge = nullptr);
  PasteboardSnapshot snapshotOfOwnOffers();

  xcb_connection_t* connection_;
  xcb_window_t window_ = XCB_NONE;
  struct {
    xcb_atom_t clipboard, targets, multiple, timestamp, incr, atomPair, integer, utf8String, text,
        textPlain, textPlainUtf8, passwordHint, saveTargets, deleteTarget, insertSelection,
        insertProperty, receive, clock;
  } atoms_{};

  bool owning_ = false;
  bool transient_ = false;
  xcb_timestamp_t ownedSince_ = XCB_CURRENT_TIME;
  QList<Offer> offers_;
  std::vector<Transfer> transfers_;

  // Filled by handle() for the synchronous reads above.
  std::optional<xcb_timestamp_t> clockTime_;
  std::optional<xcb_selection_notify_event_t> selectionNotify_;
  bool receiveNewValue_ = false;
};

}  // namespace murmelo

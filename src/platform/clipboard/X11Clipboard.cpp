/*
 * Owns and reads the X11 CLIPBOARD selection through a hidden window of its own. Owning goes
 * through own, which records the offers and the server time the selection was taken; handle then
 * answers other clients' requests from those offers, sends values over the chunk size through INCR
 * transfers that advance on each property deletion, and drops ownership on SelectionClear. Reading
 * goes through convert, which asks the owner to write a target to our receive property and waits
 * for it. Nothing happens unless dispatchPending, waitFor or serveUntilTaken pump the connection,
 * and onTaken and onTransientFetched are called from inside that pump.
 */
#include "platform/clipboard/X11Clipboard.h"

#include "core/Log.h"

#include <QSet>
#include <poll.h>

#include <algorithm>
#include <cstring>

namespace murmelo {
namespace {

// Values larger than this go in INCR chunks of this size: well under any server's request
// limit, and what common toolkits expect.
constexpr qsizetype kChunkBytes = 256 * 1024;
// How long one step of a transfer may take before the other client counts as gone.
constexpr int kStepTimeoutMs = 1000;
// A transfer whose requestor deletes no property for this long is dropped by dropIdleTransfers;
// each piece sent restarts the count.
constexpr int kTransferIdleMs = 5000;
// A snapshot stops reading further types after this long, keeping what it has.
constexpr int kSnapshotBudgetMs = 5000;

qsizetype unitBytes(uint8_t format) {
  // Bytes per item for a property format: data sizes are divided by this to get the item count X
  // expects.
  return format == 32 ? 4 : format == 16 ? 2 : 1;
}

bool isOlder(xcb_timestamp_t time, xcb_timestamp_t than) {
  // Compares 32-bit server times with wraparound, and CurrentTime is never older. E.g. 0xFFFFFFF0
  // against 0x10: the difference as int32 is -32, so the first counts as older although it is
  // larger.
  return time != XCB_CURRENT_TIME && than != XCB_CURRENT_TIME && int32_t(time - than) < 0;
}

}  // namespace

X11Clipboard::X11Clipboard(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection) {
  auto& a = atoms_;
  const std::pair<xcb_atom_t*, const char*> names[] = {
      {&a.clipboard, "CLIPBOARD"},
      {&a.targets, "TARGETS"},
      {&a.multiple, "MULTIPLE"},
      {&a.timestamp, "TIMESTAMP"},
      {&a.incr, "INCR"},
      {&a.atomPair, "ATOM_PAIR"},
      {&a.integer, "INTEGER"},
      {&a.utf8String, "UTF8_STRING"},
      {&a.text, "TEXT"},
      {&a.textPlain, "text/plain"},
      {&a.textPlainUtf8, "text/plain;charset=utf-8"},
      {&a.passwordHint, "x-kde-passwordManagerHint"},
      {&a.saveTargets, "SAVE_TARGETS"},
      {&a.deleteTarget, "DELETE"},
      {&a.insertSelection, "INSERT_SELECTION"},
      {&a.insertProperty, "INSERT_PROPERTY"},
      {&a.receive, "_MURMELO_CLIPBOARD"},
      {&a.clock, "_MURMELO_CLOCK"},
  };
  // Each intern is a round trip; the atoms then stay fixed for the connection's life.
  for (const auto& [atom, name] : names) *atom = xcb::intern(connection_, name);

  window_ = xcb_generate_id(connection_);
  // Values follow the order of their mask bits: override-redirect first, then the event mask.
  // Property-change events on our window carry the clock's timestamps and the receive property's
  // new values.
  const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
  // An unmapped 1x1 input-only window, used only as selection owner and as requestor.
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  // sizeof counts the final NUL, so both instance and class end in one, as WM_CLASS wants.
  static const char wmClass[] = "murmelo\0Murmelo";
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS,
                      XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
  xcb_flush(connection_);
}

X11Clipboard::~X11Clipboard() {
  // Requests on a broken connection would go nowhere.
  if (!xcb_connection_has_error(connection_)) {
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
  }
}

void X11Clipboard::dispatchPending() {
  // Flushing first sends queued requests, so their answers can arrive while we wait.
  xcb_flush(connection_);
  while (auto event = xcb::own(xcb_poll_for_event(connection_))) handle(event.get());
  // Each pump also ends transfers whose requestor went quiet.
  dropIdleTransfers();
}

bool X11Clipboard::waitFor(const std::function<bool()>& done, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    dispatchPending();
    if (done()) return true;
    // Stops on a dead connection as well, since no event would ever come.
    if (xcb_connection_has_error(connection_) || deadline.hasExpired()) return false;
    // Sleeps until the server writes or the deadline comes, at least 1 ms so a near-zero remainder
    // does not spin.
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&fd, 1, int(std::max<qint64>(1, deadline.remainingTime())));
  }
}

void X11Clipboard::serveUntilTaken() {
  while (!xcb_connection_has_error(connection_)) {
    dispatchPending();
    if (!hasWorkLeft()) return;
    // The one-second poll wakes the loop even without events, so idle transfers are still dropped.
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&fd, 1, 1000);
  }
}

// The selection calls want a server time, not CurrentTime: an empty append to a property of
// our own window makes the server report one.
xcb_timestamp_t X11Clipboard::serverTime() {
  // Cleared first so a time left from an earlier call is not taken for this one.
  clockTime_.reset();
  xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, atoms_.clock, XCB_ATOM_STRING, 8,
                      0, nullptr);
  waitFor([this] { return clockTime_.has_value(); }, kStepTimeoutMs);
  // CurrentTime when the server did not answer in time.
  return clockTime_.value_or(XCB_CURRENT_TIME);
}

xcb_window_t X11Clipboard::selectionOwner() {
  const auto reply = xcb::own(xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, atoms_.clipboard), nullptr));
  return reply ? reply->owner : XCB_NONE;
}

void X11Clipboard::handle(const xcb_generic_event_t* event) {
  // The mask strips the bit set on events sent by SendEvent, so a SelectionNotify sent by another
  // client matches too.
  switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST:
      handleSelectionRequest(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
      break;
    case XCB_SELECTION_CLEAR:
      handleSelectionClear(*reinterpret_cast<const xcb_selection_clear_event_t*>(event));
      break;
    case XCB_SELECTION_NOTIFY: {
      const auto& notify = *reinterpret_cast<const xcb_selection_notify_event_t*>(event);
      // Only answers to our own conversions are kept; convert waits on this.
      if (notify.requestor == window_) selectionNotify_ = notify;
      break;
    }
    case XCB_PROPERTY_NOTIFY:
      handlePropertyNotify(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
      break;
    default:
      // Errors of requests to clients that went away, among others: nothing to do.
      break;
  }
}

void X11Clipboard::handlePropertyNotify(const xcb_property_notify_event_t& notify) {
  if (notify.window == window_) {
    if (notify.atom == atoms_.clock) clockTime_ = notify.time;
    if (notify.atom == atoms_.receive && notify.state == XCB_PROPERTY_NEW_VALUE) {
      // Flags each INCR piece the owner writes; convert clears it before each read.
      receiveNewValue_ = true;
    }
    return;
  }
  // On another window only deletions matter: a requestor deleting the property asks for the next
  // INCR piece.
  if (notify.state != XCB_PROPERTY_DELETE) return;
  for (Transfer& transfer : transfers_) {
    if (transfer.requestor == notify.window && transfer.property == notify.atom) {
      continueTransfer(transfer);
      break;
    }
  }
  // continueTransfer marks finished transfers with sent < 0; they are removed here, outside the
  // loop that touched them.
  std::erase_if(transfers_, [](const Transfer& t) { return t.sent < 0; });
}

void X11Clipboard::handleSelectionClear(const xcb_selection_clear_event_t& clear) {
  if (clear.owner != window_ || clear.selection != atoms_.clipboard || !owning_) return;
  // Giving the selection up ourselves also sends this; such a late event is older than
  // what we own now.
  if (isOlder(clear.time, ownedSince_)) return;
  // Offers are dropped at once: the selection is someone else's, and later requests are refused.
  owning_ = false;
  offers_.clear();
  if (onTaken) onTaken();
}

void X11Clipboard::handleSelectionRequest(const xcb_selection_request_event_t& request) {
  xcb_selection_notify_event_t reply{};
  reply.response_type = XCB_SELECTION_NOTIFY;
  reply.time = request.time;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.property = XCB_NONE;
  // A request dated before we took the selection is not ours to answer.
  const bool ours =
      owning_ && request.selection == atoms_.clipboard && !isOlder(request.time, ownedSince_);
  if (ours) {
    // Clients from before ICCCM 2 leave the property out and mean the target's name.
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    if (serveTarget(request.requestor, request.target, property)) reply.property = property;
  }
  // A notify goes back even on refusal, with property None, so the requestor is not left waiting.
  xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&reply));
  xcb_flush(connection_);
}

bool X11Clipboard::serveTarget(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
  if (target == atoms_.targets) {
    // TARGETS lists the three special targets answered here, then each offer's target.
    QList<uint32_t> list{atoms_.targets, atoms_.timestamp, atoms_.multiple};
    for (const Offer& offer : offers_) list.append(offer.target);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                        uint32_t(list.size()), list.constData());
    return true;
  }
  if (target == atoms_.timestamp) {
    // TIMESTAMP answers with the time the selection was taken.
    const uint32_t time = ownedSince_;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.integer, 32,
                        1, &time);
    return true;
  }
  if (target == atoms_.multiple) return serveMultiple(requestor, property);
  const auto offer = std::find_if(offers_.cbegin(), offers_.cend(),
                                  [target](const Offer& o) { return o.target == target; });
  // An unknown target is refused.
  if (offer == offers_.cend()) return false;
  if (!writeOffer(requestor, property, *offer)) return false;
  return true;
}

// MULTIPLE names several (target, property) pairs in one property; each pair we cannot serve
// gets None as its property.
bool X11Clipboard::serveMultiple(xcb_window_t requestor, xcb_atom_t property) {
  auto pairs = xcb::readProperty(connection_, requestor, property, false);
  // Pairs are 32-bit atoms; with an odd count the last atom stays unpaired and untouched.
  if (!pairs || pairs->format != 32) return false;
  auto* atoms = reinterpret_cast<uint32_t*>(pairs->data.data());
  const qsizetype count = pairs->data.size() / 4;
  for (qsizetype i = 0; i + 1 < count; i += 2) {
    // A MULTIPLE nested inside MULTIPLE is refused rather than served again.
    const bool served = atoms[i] != atoms_.multiple && atoms[i + 1] != XCB_NONE &&
                        serveTarget(requestor, atoms[i], atoms[i + 1]);
    if (!served) atoms[i + 1] = XCB_NONE;
  }
  // The list goes back with refused pairs set to None, under the type it came in.
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, pairs->type, 32,
                      uint32_t(count), atoms);
  return true;
}

bool X11Clipboard::writeOffer(xcb_window_t requestor, xcb_atom_t property, const Offer& offer) {
  // Reading the password hint alone does not count as fetching the transient text.
  const bool transientText = transient_ && offer.target != atoms_.passwordHint;
  if (offer.data.size() <= kChunkBytes) {
    const auto cookie = xcb_change_property_checked(
        connection_, XCB_PROP_MODE_REPLACE, requestor, property, offer.type, offer.format,
        uint32_t(offer.data.size() / unitBytes(offer.format)), offer.data.constData());
    // Checked, so a requestor that has gone away or a bad property turns into a refusal rather
    // than a late error.
    if (auto error = xcb::own(xcb_request_check(connection_, cookie))) return false;
    if (transientText) noteFetched();
    return true;
  }
  // Large values go in pieces: announce the size with INCR, then send a piece each time the
  // requestor deletes the property, and an empty piece at the end.
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // Selects property changes on the requestor's window, so its deletions reach
  // handlePropertyNotify.
  xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &mask);
  // INCR announces the size, capped at what 32 bits hold.
  const uint32_t size = uint32_t(std::min<qsizetype>(offer.data.size(), UINT32_MAX));
  const auto cookie = xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, requestor,
                                                  property, atoms_.incr, 32, 1, &size);
  if (auto error = xcb::own(xcb_request_check(connection_, cookie))) return false;
  // Starts with nothing sent; the first piece goes out when the requestor deletes the INCR
  // property.
  transfers_.push_back(Transfer{requestor, property, offer.type, offer.format, offer.data, 0,
                                transientText, QDeadlineTimer(kTransferIdleMs)});
  return true;
}

void X11Clipboard::continueTransfer(Transfer& transfer) {
  const qsizetype remaining = transfer.data.size() - transfer.sent;
  // E.g. 600 KiB goes out as 256, 256 and 88 KiB, then as a zero-length piece that ends the value.
  const qsizetype piece = std::min(remaining, kChunkBytes);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
                      transfer.type, transfer.format, uint32_t(piece / unitBytes(transfer.format)),
                      transfer.data.constData() + transfer.sent);
  xcb_flush(connection_);
  if (piece > 0) {
    transfer.sent += piece;
    transfer.idle = QDeadlineTimer(kTransferIdleMs);
    return;
  }
  // The empty piece is written: the requestor has everything.
  const uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
  // Stops watching the requestor's window once nothing is left to send.
  xcb_change_window_attributes(connection_, transfer.requestor, XCB_CW_EVENT_MASK, &mask);
  // A large transient value counts as fetched only after its last piece.
  if (transfer.transient) noteFetched();
  transfer.sent = -1;  // finished; removed by the caller
}

void X11Clipboard::dropIdleTransfers() {
  // A dropped transient transfer never calls noteFetched.
  std::erase_if(transfers_, [](const Transfer& t) { return t.idle.hasExpired(); });
}

void X11Clipboard::noteFetched() {
  if (onTransientFetched) onTransientFetched();
}

bool X11Clipboard::stillOwns() {
  // A SelectionClear that has arrived but was not handled yet would otherwise go unseen.
  dispatchPending();
  // The flag alone may lag behind the server, so both must agree.
  return owning_ && selectionOwner() == window_;
}

bool X11Clipboard::own(QList<Offer> offers, bool transient, std::optional<xcb_timestamp_t> at) {
  // A given time is reused, as restore does, so the owner change carries that date.
  const xcb_timestamp_t time = at.value_or(serverTime());
  xcb_set_selection_owner(connection_, window_, atoms_.clipboard, time);
  // The server ignores an owner change dated before the selection's last change without an error,
  // so the owner is asked back.
  if (selectionOwner() != window_) {
    owning_ = false;
    offers_.clear();
    return false;
  }
  offers_ = std::move(offers);
  owning_ = true;
  transient_ = transient;
  // Kept for TIMESTAMP replies and to tell stale requests and clears from current ones.
  ownedSince_ = time;
  return true;
}

bool X11Clipboard::setTransientText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // TEXT is answered as UTF8_STRING and STRING as Latin-1; the password hint marks the content for
  // clipboard managers, and transient makes reads of the other targets count as fetches.
  return own(
      {
          {atoms_.utf8String, atoms_.utf8String, 8, utf8},
          {atoms_.textPlainUtf8, atoms_.textPlainUtf8, 8, utf8},
          {atoms_.textPlain, atoms_.textPlain, 8, utf8},
          {atoms_.text, atoms_.utf8String, 8, utf8},
          {XCB_ATOM_STRING, XCB_ATOM_STRING, 8, text.toLatin1()},
          {atoms_.passwordHint, atoms_.passwordHint, 8, QByteArrayLiteral("secret")},
      },
      true);
}

bool X11Clipboard::restore(const PasteboardSnapshot& snapshot) {
  if (!stillOwns()) return false;
  // The server ignores a change of owner dated before the selection's last change: with the
  // time we took it, a newer copy by anyone else can never be replaced.
  const xcb_timestamp_t ours = ownedSince_;
  if (snapshot.isEmpty()) {
    // Released with our time as well, so the release fails if someone else took the selection
    // since.
    xcb_set_selection_owner(connection_, XCB_NONE, atoms_.clipboard, ours);
    const bool released = selectionOwner() == XCB_NONE;
    owning_ = false;
    offers_.clear();
    return released;
  }
  QList<Offer> offers;
  for (const PasteboardSnapshot::Entry& entry : snapshot.items.first()) {
    const xcb_atom_t target = xcb::intern(connection_, entry.type.toLatin1());
    const xcb_atom_t type = xcb::intern(connection_, entry.encoding.toLatin1());
    // Formats other than 16 and 32 are treated as 8.
    const uint8_t format =
        uint8_t(entry.unitBits == 32 || entry.unitBits == 16 ? entry.unitBits : 8);
    // Entries whose names cannot be interned are skipped rather than offered under None.
    if (target == XCB_NONE || type == XCB_NONE) continue;
    offers.append({target, type, format, entry.data});
  }
  // Restored content is not transient, so reads of it do not signal a fetch.
  return own(std::move(offers), false, ours);
}

PasteboardSnapshot X11Clipboard::snapshotOfOwnOffers() {
  // Built from the offers held in memory, with no conversion request through the server.
  PasteboardSnapshot::Item item;
  for (const Offer& offer : offers_) {
    item.append({xcb::atomName(connection_, offer.target), offer.data,
                 xcb::atomName(connection_, offer.type), offer.format});
  }
  if (item.isEmpty()) return {};
  return {{item}};
}

std::optional<xcb::Property> X11Clipboard::convert(xcb_atom_t target, xcb_timestamp_t time,
                                                   qsizetype limit, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  const auto overLimit = [&](qsizetype size) {
    if (size <= limit) return false;
    if (tooLarge) *tooLarge = true;
    return true;
  };
  // Cleared first so a value left from an earlier conversion is not read as this answer.
  xcb_delete_property(connection_, window_, atoms_.receive);
  selectionNotify_.reset();
  xcb_convert_selection(connection_, window_, atoms_.clipboard, target, atoms_.receive, time);
  const bool answered = waitFor(
      [&] { return selectionNotify_ && selectionNotify_->target == target; }, kStepTimeoutMs);
  // None in the notify is the owner's refusal.
  if (!answered || selectionNotify_->property == XCB_NONE) return std::nullopt;

  // Cleared before the read-and-delete, because that deletion is what asks an INCR owner for the
  // first piece.
  receiveNewValue_ = false;
  auto property = xcb::readProperty(connection_, window_, atoms_.receive, true);
  if (!property) return property;
  if (property->type != atoms_.incr) {
    // A plain value is read whole before the limit check; tooLarge tells the caller why it got
    // nothing.
    if (overLimit(property->data.size())) return std::nullopt;
    return property;
  }

  // Deleting the INCR property asked for the first piece; each further deletion asks for the
  // next, until an empty piece ends the value.
  xcb::Property whole;
  for (bool first = true;; first = false) {
    if (!waitFor([this] { return receiveNewValue_; }, kStepTimeoutMs)) return std::nullopt;
    receiveNewValue_ = false;
    auto piece = xcb::readProperty(connection_, window_, atoms_.receive, true);
    if (!piece) return std::nullopt;
    if (first) {
      whole.type = piece->type;
      whole.format = piece->format;
    }
    // An empty piece ends the value; whole keeps the type and format of the first piece.
    if (piece->data.isEmpty()) return whole;
    // The owner goes on sending to a requestor that stopped asking until its own time-out;
    // the property was deleted, so no more arrives here.
    if (overLimit(whole.data.size() + piece->data.size())) return std::nullopt;
    whole.data += piece->data;
  }
}

PasteboardSnapshot X11Clipboard::snapshot() {
  const xcb_window_t owner = selectionOwner();
  if (owner == XCB_NONE) return {};
  // Our own window without the owning flag yields nothing rather than a conversion from ourselves.
  if (owner == window_) return owning_ ? snapshotOfOwnOffers() : PasteboardSnapshot{};

  // One server time serves every conversion of this snapshot.
  const xcb_timestamp_t time = serverTime();
  QList<xcb_atom_t> targets;
  if (auto list = convert(atoms_.targets, time); list && list->format == 32) {
    const auto* atoms = reinterpret_cast<const uint32_t*>(list->data.constData());
    // Format 32 items are 4 bytes each here.
    targets = QList<xcb_atom_t>(atoms, atoms + list->data.size() / 4);
  } else {
    targets = {atoms_.utf8String, XCB_ATOM_STRING};  // an owner that does not list its targets
  }
  // Targets that name requests rather than data are never fetched.
  const QSet<xcb_atom_t> notData{
      XCB_NONE,           atoms_.targets,      atoms_.multiple,        atoms_.timestamp,
      atoms_.saveTargets, atoms_.deleteTarget, atoms_.insertSelection, atoms_.insertProperty};
  QSet<xcb_atom_t> seen;
  PasteboardSnapshot::Item item;
  qsizetype bytesLeft = PasteboardSnapshot::kByteLimit;
  QStringList leftOut;
  const QDeadlineTimer budget(kSnapshotBudgetMs);
  for (const xcb_atom_t target : targets) {
    // Owners may list a target twice; seen keeps one conversion per target.
    if (notData.contains(target) || seen.contains(target)) continue;
    seen.insert(target);
    // The budget covers the whole snapshot; what was read before it ran out is kept.
    if (budget.hasExpired()) {
      log("Clipboard snapshot incomplete", "the clipboard owner was too slow to answer");
      break;
    }
    bool tooLarge = false;
    // Each limit is what remains of kByteLimit, so a later type may be too large only because
    // earlier ones used up the room.
    if (auto value = convert(target, time, bytesLeft, &tooLarge)) {
      bytesLeft -= value->data.size();
      item.append({xcb::atomName(connection_, target), value->data,
                   xcb::atomName(connection_, value->type), value->format});
    } else if (tooLarge) {
      // Only size is logged; a target that fails for another reason is skipped without a word.
      leftOut << xcb::atomName(connection_, target);
    }
  }
  if (!leftOut.isEmpty()) {
    log("Clipboard snapshot incomplete",
        QStringLiteral("left out %1: over the %2 MB kept of the clipboard")
            .arg(leftOut.join(QStringLiteral(", ")))
            .arg(PasteboardSnapshot::kByteLimit / (1024 * 1024)));
  }
  // An empty item means an empty snapshot, as when there is no owner.
  if (item.isEmpty()) return {};
  return {{item}};
}

}  // namespace murmelo

/* Murmelo's push-to-talk key and paste keystroke inside GNOME Shell.
 *
 * GNOME gives programs no global key with its release and no way to type into other
 * windows without a consent dialog. The shell can do both, so this extension does only
 * that, for one program at a time, over the session bus:
 *   - BindKey(accelerator): the shell grabs the accelerator, one of the keys Murmelo offers;
 *     its press is signalled as Pressed, and the next key release (caught by a grab on a
 *     hidden actor, which keeps the application's focus) as Released. Signals go to the
 *     binding program alone.
 *   - PressKey(code, down): Control, Shift and V only, for the paste keystroke, through a
 *     virtual keyboard of the shell's seat; only from the program that bound the key. The
 *     first key of a keystroke waits until the user has let go of every modifier, so that
 *     the application sees Ctrl+V, not Ctrl+Alt+V, and until a hold of the key (the next
 *     dictation) has ended: typed during the hold, the keystroke would end it.
 *   - FrontWindow(): the class and application id of the focused window, so that a
 *     terminal gets Ctrl+Shift+V.
 * It shows nothing: Murmelo draws its own overlay. The file is shared by the extension's
 * two forms (GNOME 43-44 and 45 onwards); each adds its own imports and entry point.
 */

const OBJECT_PATH = '/app/murmelo/Murmelo/ShellExtension';
const INTERFACE = 'app.murmelo.Murmelo.ShellExtension';
const ERROR_REFUSED = `${INTERFACE}.Refused`;
const VERSION = 2;

const INTERFACE_XML = `<node>
  <interface name="${INTERFACE}">
    <method name="BindKey">
      <arg type="s" direction="in" name="accelerator"/>
      <arg type="s" direction="out" name="bound"/>
    </method>
    <method name="Unbind"/>
    <method name="PressKey">
      <arg type="u" direction="in" name="keycode"/>
      <arg type="b" direction="in" name="down"/>
    </method>
    <method name="FrontWindow">
      <arg type="s" direction="out" name="wmClass"/>
      <arg type="s" direction="out" name="appId"/>
    </method>
    <signal name="Pressed"/>
    <signal name="Released"/>
    <signal name="Closed">
      <arg type="s" name="reason"/>
    </signal>
    <method name="Ping">
      <arg type="u" direction="out" name="version"/>
    </method>
  </interface>
</node>`;

// The accelerators of the keys Murmelo's hotkey tab offers; no program may bind any other
// key of the desktop through this extension.
const ACCELERATORS = new Set(['Alt_L', 'Alt_R', 'Super_R', '<Control><Super>space']);

// Linux key codes the paste keystroke is made of: Left Control, Left Shift, V. Nothing else
// may be typed through this extension.
const PASTE_KEYS = new Set([29, 42, 47]);

// How long the first key of a keystroke waits for the user's modifiers to go up and for a
// hold of the key to end (within the caller's 3 s call time-out), and how often it looks.
const MODIFIERS_WAIT_MS = 2500;
const MODIFIERS_POLL_MS = 20;

class DictationKey {
    constructor() {
        this._client = null;
        this._clientWatch = 0;
        this._action = Meta.KeyBindingAction.NONE;
        this._grab = null;
        this._keysDown = new Set();
        this._keyboard = null;
        this._modifierWaits = new Set();

        // The actor that holds the keyboard while the key is down: invisible, never drawn.
        this._catcher = new Clutter.Actor({reactive: true, width: 1, height: 1, opacity: 0});
        this._catcher.connect('key-release-event', () => {
            this._release();
            return Clutter.EVENT_STOP;
        });
        this._catcher.connect('key-press-event', (actor, event) => {
            this._onOtherKey(event);
            return Clutter.EVENT_STOP;
        });
        Main.layoutManager.uiGroup.add_child(this._catcher);

        this._acceleratorId = global.display.connect('accelerator-activated',
            (display, action) => this._onAccelerator(action));
        // The key stays bound while the screen is locked (the program keeps its slot), but
        // does nothing there: no dictation into the unlock dialog.
        this._sessionModeId = Main.sessionMode.connect('updated', () => this._release());

        this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._dbus.export(Gio.DBus.session, OBJECT_PATH);
    }

    Ping() {
        return VERSION;
    }

    FrontWindow() {
        const window = global.display.focus_window;
        if (!window)
            return ['', ''];
        const app = Shell.WindowTracker.get_default().get_window_app(window);
        return [window.get_wm_class() ?? '', app?.get_id()?.replace(/\.desktop$/, '') ?? ''];
    }

    BindKeyAsync([accelerator], invocation) {
        const sender = invocation.get_sender();
        if (!this._accept(sender, invocation))
            return;
        if (!ACCELERATORS.has(accelerator)) {
            invocation.return_dbus_error(ERROR_REFUSED,
                `${accelerator} is not one of Murmelo's keys`);
            return;
        }
        this._ungrab();
        const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
        if (action === Meta.KeyBindingAction.NONE) {
            invocation.return_dbus_error(ERROR_REFUSED,
                `GNOME Shell cannot bind ${accelerator} (taken, or not a shortcut it accepts)`);
            return;
        }
        this._action = action;
        // Not on the lock screen: the desktop's own modes only.
        Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action),
            Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW | Shell.ActionMode.POPUP);
        this._setClient(sender);
        invocation.return_value(new GLib.Variant('(s)', [accelerator]));
    }

    UnbindAsync(params, invocation) {
        if (!this._accept(invocation.get_sender(), invocation))
            return;
        this._forgetClient();
        invocation.return_value(null);
    }

    PressKeyAsync([keycode, down], invocation) {
        const sender = invocation.get_sender();
        if (sender !== this._client) {
            invocation.return_dbus_error(ERROR_REFUSED, 'only the program that bound the key may type');
            return;
        }
        if (!PASTE_KEYS.has(keycode)) {
            invocation.return_dbus_error(ERROR_REFUSED, `key ${keycode} is not part of a paste`);
            return;
        }
        if (Main.sessionMode.isLocked) {
            invocation.return_dbus_error(ERROR_REFUSED, 'the screen is locked');
            return;
        }
        if (!down || this._keysDown.size > 0) {
            this._key(keycode, down);
            invocation.return_value(null);
            return;
        }
        this._afterModifiersUp(() => {
            this._key(keycode, down);
            invocation.return_value(null);
        });
    }

    destroy(reason) {
        if (this._client)
            this._emit('Closed', new GLib.Variant('(s)', [reason]));
        this._forgetClient();
        for (const id of this._modifierWaits)
            GLib.source_remove(id);
        this._modifierWaits.clear();
        Main.sessionMode.disconnect(this._sessionModeId);
        global.display.disconnect(this._acceleratorId);
        this._dbus.unexport();
        this._catcher.destroy();
        this._keyboard = null;
    }

    // One program at a time: another may take over only once the first has left the bus.
    _accept(sender, invocation) {
        if (this._client === null || this._client === sender)
            return true;
        invocation.return_dbus_error(ERROR_REFUSED, 'another program holds the Murmelo key');
        return false;
    }

    _setClient(sender) {
        if (this._client === sender)
            return;
        this._client = sender;
        this._clientWatch = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
            Gio.BusNameWatcherFlags.NONE, null, () => this._forgetClient());
    }

    _forgetClient() {
        this._release();
        this._ungrab();
        this._releaseKeys();
        if (this._clientWatch)
            Gio.bus_unwatch_name(this._clientWatch);
        this._clientWatch = 0;
        this._client = null;
    }

    _ungrab() {
        if (this._action !== Meta.KeyBindingAction.NONE)
            global.display.ungrab_accelerator(this._action);
        this._action = Meta.KeyBindingAction.NONE;
    }

    _onAccelerator(action) {
        if (action !== this._action || this._grab || Main.sessionMode.isLocked)
            return;
        // The release goes to whoever holds the keyboard: hold it until then. The focus
        // goes back to the application when the grab ends.
        const grab = Main.pushModal(this._catcher, {actionMode: Shell.ActionMode.ALL});
        if ((grab.get_seat_state() & Clutter.GrabState.KEYBOARD) === 0) {
            // Another grab holds the keyboard: a press with its release at once, which
            // Murmelo takes as a tap (dictation toggles) rather than a key never let go.
            Main.popModal(grab);
            this._emit('Pressed', null);
            this._emit('Released', null);
            return;
        }
        this._grab = grab;
        this._emit('Pressed', null);
    }

    // Another key pressed while the key is held (Alt+Tab with Alt bound) was meant for the
    // desktop, not for dictation: the hold ends (too short to dictate) and the key reaches
    // the desktop as the whole key it was, press and release. A press alone would stay
    // down on the virtual keyboard for good, since its release comes from the real one.
    _onOtherKey(event) {
        if (!this._grab || (event.get_flags() & Clutter.EventFlags.FLAG_REPEATED) !== 0)
            return;
        this._release();
        // Clutter's key codes are the evdev codes plus the X11 offset of 8.
        const code = event.get_key_code() - 8;
        this._keyboard ??= this._seatKeyboard();
        const time = GLib.get_monotonic_time();
        this._keyboard.notify_key(time, code, Clutter.KeyState.PRESSED);
        this._keyboard.notify_key(time, code, Clutter.KeyState.RELEASED);
    }

    _release() {
        if (!this._grab)
            return;
        Main.popModal(this._grab);
        this._grab = null;
        this._emit('Released', null);
    }

    // Runs `then` once no modifier is down on the seat and the key is not held, or after
    // MODIFIERS_WAIT_MS.
    _afterModifiersUp(then) {
        const modifiers = Clutter.ModifierType.SHIFT_MASK | Clutter.ModifierType.CONTROL_MASK |
            Clutter.ModifierType.MOD1_MASK | Clutter.ModifierType.MOD4_MASK |
            Clutter.ModifierType.SUPER_MASK | Clutter.ModifierType.META_MASK;
        const held = () => this._grab !== null || (global.get_pointer()[2] & modifiers) !== 0;
        if (!held()) {
            then();
            return;
        }
        let waited = 0;
        const id = GLib.timeout_add(GLib.PRIORITY_DEFAULT, MODIFIERS_POLL_MS, () => {
            waited += MODIFIERS_POLL_MS;
            if (held() && waited < MODIFIERS_WAIT_MS)
                return GLib.SOURCE_CONTINUE;
            this._modifierWaits.delete(id);
            then();
            return GLib.SOURCE_REMOVE;
        });
        this._modifierWaits.add(id);
    }

    _key(keycode, down) {
        this._keyboard ??= this._seatKeyboard();
        const state = down ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED;
        this._keyboard.notify_key(GLib.get_monotonic_time(), keycode, state);
        if (down)
            this._keysDown.add(keycode);
        else
            this._keysDown.delete(keycode);
    }

    _seatKeyboard() {
        const seat = Clutter.get_default_backend().get_default_seat();
        return seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    }

    // No key is left down on the seat by a program that went away mid-keystroke.
    _releaseKeys() {
        for (const keycode of [...this._keysDown])
            this._key(keycode, false);
    }

    _emit(signal, parameters) {
        if (!this._client)
            return;
        Gio.DBus.session.emit_signal(this._client, OBJECT_PATH, INTERFACE, signal, parameters);
    }
}

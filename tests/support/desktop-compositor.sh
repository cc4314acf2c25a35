# What with-kwin.sh and with-mutter.sh share: private XDG folders and runtime folder, a
# session bus of the test's own unless the caller's is kept, and the cleanup that stops the
# compositor and the bus by their process ids. Sourced; the caller sets compositor_pid once
# the compositor runs.
#   desktop_folders; desktop_bus KEEP_BUS
scratch=$(mktemp -d)
bus_pid=
compositor_pid=
desktop_cleanup() {
  if [[ -n $compositor_pid ]]; then
    # A session program the compositor started and which waits for it.
    pkill -P "$compositor_pid" sleep 2>/dev/null || true
    kill "$compositor_pid" 2>/dev/null || true
    wait "$compositor_pid" 2>/dev/null || true
  fi
  if [[ -n $bus_pid ]]; then kill "$bus_pid" 2>/dev/null || true; wait "$bus_pid" 2>/dev/null || true; fi
  # The document portal, started on demand, mounts a FUSE file system in the runtime folder.
  fusermount -uz "$XDG_RUNTIME_DIR/doc" 2>/dev/null || umount -l "$XDG_RUNTIME_DIR/doc" 2>/dev/null || true
  rm -rf "$scratch" 2>/dev/null || true
}
trap desktop_cleanup EXIT

desktop_folders() {
  export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
  export XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/runtime
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # XWayland's socket folder, which Xvfb would make for itself but the compositors expect.
  mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix 2>/dev/null || true
}

desktop_bus() {  # desktop_bus KEEP_BUS: 1 keeps the caller's bus where there is one
  if [[ $1 == 0 || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
      >"$scratch/bus.log" 2>&1 &
    bus_pid=$!
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
    for _ in $(seq 1 100); do [[ -S $XDG_RUNTIME_DIR/bus ]] && break; sleep 0.02; done
  fi
}

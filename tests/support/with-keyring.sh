#!/usr/bin/env bash
# Runs a command in its own D-Bus session with a Secret Service (gnome-keyring) whose login
# keyring is unlocked with a fixed password, and private XDG folders, so tests never touch
# the user's real keyring or settings.
#   tests/support/with-keyring.sh -- COMMAND [ARGS...]
set -euo pipefail
[[ ${1:-} == "--" ]] && shift
if [[ -z ${MURMELO_KEYRING_INNER:-} ]]; then
  scratch=$(mktemp -d)
  # A document portal started on this bus may have mounted its FUSE file system in the
  # runtime folder.
  trap 'fusermount -uz "$scratch/runtime/doc" 2>/dev/null || umount -l "$scratch/runtime/doc" 2>/dev/null || true
        rm -rf "$scratch"' EXIT
  export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
  export XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/runtime
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS
  status=0
  MURMELO_KEYRING_INNER=1 dbus-run-session -- "$0" -- "$@" || status=$?
  exit "$status"
fi

# Inside the private session bus.
keyring_password=murmelo-test-keyring
gnome-keyring-daemon --foreground --components=secrets --unlock <<<"$keyring_password" \
  >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
keyring_pid=$!
trap 'kill "$keyring_pid" 2>/dev/null || true; wait "$keyring_pid" 2>/dev/null || true' EXIT

# Wait until the daemon owns the Secret Service name; asking earlier would make D-Bus start
# a second, locked daemon.
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q "boolean true"
}
for _ in $(seq 1 200); do owned && break; sleep 0.05; done
if ! owned; then
  echo "with-keyring: gnome-keyring-daemon did not start" >&2
  cat "$XDG_RUNTIME_DIR/keyring.log" >&2
  exit 1
fi
unset MURMELO_KEYRING_INNER
status=0
"$@" || status=$?
exit "$status"

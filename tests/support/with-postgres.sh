#!/usr/bin/env bash
# Runs a command with a private PostgreSQL server in a fresh temporary folder, reachable only
# through a Unix socket in that folder (no TCP port), with trust authentication for the
# local socket. PostgreSQL refuses to run as root: as root the server runs as an
# unprivileged user ("nobody" unless MURMELO_TEST_POSTGRES_USER names another), which owns
# the folder. The command sees:
#   MURMELO_TEST_POSTGRES   a connection URI of an empty database "accounts"
#   MURMELO_TEST_POSTGRES_ADMIN  the same server's "postgres" database, to make more
#   MURMELO_TEST_POSTGRES_PID    the server's main process, whose children serve the
#                                connections (to stop and resume the whole server)
#   tests/support/with-postgres.sh -- COMMAND [ARGS...]
set -euo pipefail
[[ ${1:-} == "--" ]] && shift

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[[ -x $bin/initdb ]] || { echo "with-postgres: PostgreSQL is not installed (scripts/install-deps.sh)" >&2; exit 1; }

scratch=$(mktemp -d)
chmod 755 "$scratch"
data=$scratch/data
run_as=()
pg_user=$(id -un)
if [[ $(id -u) -eq 0 ]]; then
  pg_user=${MURMELO_TEST_POSTGRES_USER:-nobody}
  chown "$pg_user" "$scratch"
  run_as=(setpriv --reuid="$pg_user" --regid="$(id -g "$pg_user")" --clear-groups --)
fi
started=
cleanup() {
  if [[ -n $started ]]; then
    "${run_as[@]}" "$bin/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The server's own files are made by its user; HOME points into the folder, as "nobody"
# has none.
home=${HOME:-}
export HOME=$scratch
"${run_as[@]}" "$bin/initdb" -D "$data" -U "$pg_user" -A trust --no-sync -E UTF8 --locale=C.UTF-8 \
  >"$scratch/initdb.log" 2>&1 || { cat "$scratch/initdb.log" >&2; exit 1; }
cat >>"$data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$scratch'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 100
CONF
"${run_as[@]}" "$bin/pg_ctl" -D "$data" -l "$scratch/server.log" -w -t 60 start >/dev/null ||
  { cat "$scratch/server.log" >&2; exit 1; }
started=1
"${run_as[@]}" "$bin/createdb" -h "$scratch" -U "$pg_user" accounts

export MURMELO_TEST_POSTGRES="postgresql://$pg_user@/accounts?host=$scratch"
export MURMELO_TEST_POSTGRES_ADMIN="postgresql://$pg_user@/postgres?host=$scratch"
export MURMELO_TEST_POSTGRES_PID=$(head -n 1 "$data/postmaster.pid")
export HOME=$home
status=0
"$@" || status=$?
exit $status

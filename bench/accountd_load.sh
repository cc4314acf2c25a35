#!/usr/bin/env bash
# Requests per second and 99th-percentile latency of the account service on loopback, with
# ab: GET /me (a valid session) and POST /auth/request (development mailer, limits raised so
# nothing is refused), for one instance and two behind nginx, on SQLite and on PostgreSQL.
# Each run is bounded in count and time. Prints a table; nothing is asserted.
#   bench/accountd_load.sh BUILD_DIR [REQUESTS] [CONCURRENCY] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z ${MURMELO_TEST_POSTGRES:-} ]]; then
  exec "$root/tests/support/with-postgres.sh" -- "$0" "$@"
fi
build=$(cd "${1:?usage: accountd_load.sh BUILD_DIR [REQUESTS] [CONCURRENCY] [SECONDS]}" && pwd)
requests=${2:-3000} concurrency=${3:-8} seconds=${4:-20}
accountd=$build/server/murmelo-accountd
command -v ab >/dev/null || { echo "accountd_load: ab is not installed (apache2-utils)" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/code.key"
echo >>"$work/code.key"
chmod 600 "$work/code.key"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_instance DATABASE LOG: starts one instance; its port in $port.
start_instance() {
  port=$(free_port)
  "$accountd" --listen "127.0.0.1:$port" --database "$1" --key-file "$work/code.key" --dev \
    --trusted-proxy 127.0.0.1 --codes-per-address 1000000 --codes-per-client 1000000 \
    --codes-per-wide-network 1000000 --mails-per-hour 10000000 --mail-queue 100000 \
    >"$2" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 200); do
    grep -q "listening on" "$2" && return
    sleep 0.05
  done
  echo "accountd_load: the service did not start" >&2; cat "$2" >&2; exit 1
}

# start_nginx PORT...: starts nginx balancing over the given ports; its port in $port.
start_nginx() {
  local upstream="" dir=$work/nginx
  mkdir -p "$dir"; chmod 777 "$dir"
  port=$(free_port)
  for p in "$@"; do upstream+="server 127.0.0.1:$p; "; done
  cat >"$dir/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 512; }
http {
  access_log off;
  client_body_temp_path $dir/body; proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi; uwsgi_temp_path $dir/uwsgi; scgi_temp_path $dir/scgi;
  upstream accountd { $upstream keepalive 16; }
  server {
    listen 127.0.0.1:$port;
    location / {
      proxy_pass http://accountd;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header X-Forwarded-For \$remote_addr;
    }
  }
}
CONF
  nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    curl -fs "http://127.0.0.1:$port/health" >/dev/null 2>&1 && return
    sleep 0.05
  done
  echo "accountd_load: nginx did not start" >&2; exit 1
}

# A session token through the development log of instance LOG at PORT.
sign_in() {
  local port=$1 log=$2 code
  curl -fs -H 'Content-Type: application/json' -H 'X-Forwarded-For: 192.0.2.1' \
    -d '{"email":"bench@example.com"}' "http://127.0.0.1:$port/auth/request" >/dev/null
  for _ in $(seq 1 100); do
    code=$(sed -n 's/.*sign-in code — \([0-9]*\) for bench@example.com.*/\1/p' "$log" | tail -1)
    [[ -n $code ]] && break
    sleep 0.05
  done
  curl -fs -H 'Content-Type: application/json' -H 'X-Forwarded-For: 192.0.2.1' \
    -d "{\"email\":\"bench@example.com\",\"code\":\"$code\"}" "http://127.0.0.1:$port/auth/verify" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])'
}

# measure URL [ab options]: "requests/s p99-ms non-2xx"
measure() {
  local url=$1; shift
  ab -q -k -t "$seconds" -n "$requests" -c "$concurrency" -H 'X-Forwarded-For: 192.0.2.9' "$@" \
    "$url" >"$work/ab.txt" 2>&1 || true
  awk '/^Requests per second/ {rps=$4} /^ +99%/ {p99=$2} /^Non-2xx responses/ {bad=$3}
       /^Complete requests/ {n=$3}
       END {printf "%8s %8s %6s %6s", rps, p99, n, (bad == "" ? 0 : bad)}' "$work/ab.txt"
}

echo '{"email":"load@example.com"}' >"$work/request.json"
printf '%-11s %-9s %-14s %8s %8s %6s %6s\n' database instances request "req/s" "p99 ms" count non2xx
for store in sqlite postgresql; do
  for instances in 1 2; do
    if [[ $store == sqlite ]]; then
      database=$work/accounts-$instances.sqlite
    else
      psql -q "$MURMELO_TEST_POSTGRES_ADMIN" -c "CREATE DATABASE load_$instances" >/dev/null
      database=${MURMELO_TEST_POSTGRES/\/accounts?//load_$instances?}
    fi
    ports=()
    for i in $(seq 1 "$instances"); do
      start_instance "$database" "$work/accountd-$i.log"
      ports+=("$port")
    done
    token=$(sign_in "${ports[0]}" "$work/accountd-1.log")
    target=${ports[0]}
    if ((instances > 1)); then
      start_nginx "${ports[@]}"
      target=$port
    fi
    base=http://127.0.0.1:$target
    printf '%-11s %-9s %-14s %s\n' "$store" "$instances" "GET /me" \
      "$(measure "$base/me" -H "Authorization: Bearer $token")"
    printf '%-11s %-9s %-14s %s\n' "$store" "$instances" "POST request" \
      "$(measure "$base/auth/request" -p "$work/request.json" -T application/json)"
    stop_all
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"

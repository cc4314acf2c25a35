#!/usr/bin/env bash
# Runs a command with a private nginx serving a fresh temporary folder over HTTP on a free
# loopback port. Range requests work as on any static file server. The command sees:
#   MURMELO_TEST_HTTP_URL   http://127.0.0.1:PORT
#   MURMELO_TEST_HTTP_ROOT  the served folder (write files there; they are served at once)
#   MURMELO_TEST_HTTP_LOG   the access log: "<status> <bytes sent> <request>" per line
# /slow/PATH serves PATH at 200 kB/s; anything under /status/500/ or /status/503/ answers
# with that status; /redirect-to-http/PATH redirects to plain HTTP on another host. HOME and the XDG
# folders are private too.
#   tests/support/with-nginx.sh -- COMMAND [ARGS...]
set -euo pipefail
[[ ${1:-} == "--" ]] && shift

nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[[ -x $nginx_bin ]] || { echo "with-nginx: nginx is not installed (scripts/install-deps.sh)" >&2; exit 1; }

scratch=$(mktemp -d)
nginx_pid=
cleanup() {
  if [[ -n $nginx_pid ]]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# nginx's workers may run as another user: the served folder must be readable by anyone.
chmod 755 "$scratch"
mkdir -p "$scratch/root" "$scratch/nginx" "$scratch/home"
chmod 755 "$scratch/root"

start_nginx() {
  local port=$1
  cat >"$scratch/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $scratch/nginx/nginx.pid;
error_log $scratch/nginx/error.log warn;
events { worker_connections 64; }
http {
  log_format murmelo '\$status \$body_bytes_sent \$request';
  access_log $scratch/nginx/access.log murmelo;
  client_body_temp_path $scratch/nginx/body;
  proxy_temp_path $scratch/nginx/proxy;
  fastcgi_temp_path $scratch/nginx/fastcgi;
  uwsgi_temp_path $scratch/nginx/uwsgi;
  scgi_temp_path $scratch/nginx/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $scratch/root;
    location /slow/ { alias $scratch/root/; limit_rate 200k; }
    # Files whose published checksum (the ETag a model hub sends) names another file.
    location /other-etag/ {
      alias $scratch/root/;
      add_header X-Linked-Etag '"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"';
    }
    location /status/500/ { return 500; }
    location /status/503/ { return 503; }
    location /redirect-to-http/ { return 302 http://example.org\$request_uri; }
  }
}
CONF
  : >"$scratch/nginx/access.log"
  chmod 666 "$scratch/nginx/access.log"
  "$nginx_bin" -p "$scratch/nginx" -c "$scratch/nginx/nginx.conf" -e "$scratch/nginx/error.log" \
    >/dev/null 2>&1 &
  nginx_pid=$!
  for _ in $(seq 1 100); do
    if ! kill -0 "$nginx_pid" 2>/dev/null; then nginx_pid=; return 1; fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  return 1
}

started=0
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 40000))
  if start_nginx "$port"; then started=1; break; fi
  if [[ -n $nginx_pid ]]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
  fi
  # Only a taken port is worth another try.
  grep -q "in use" "$scratch/nginx/error.log" 2>/dev/null || break
done
if ((!started)); then
  echo "with-nginx: nginx did not start" >&2
  cat "$scratch/nginx/error.log" >&2 2>/dev/null || true
  exit 1
fi

export MURMELO_TEST_HTTP_URL=http://127.0.0.1:$port
export MURMELO_TEST_HTTP_ROOT=$scratch/root
export MURMELO_TEST_HTTP_LOG=$scratch/nginx/access.log
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_DATA_HOME=$scratch/home/.local/share
"$@"

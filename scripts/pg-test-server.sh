#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests that run against a server.
#
#   scripts/pg-test-server.sh start STATEFILE
#   scripts/pg-test-server.sh stop STATEFILE
#
# start: makes a fresh folder /tmp/rovaz-pg.XXXXXX (short, as the server's Unix
# socket lives in it), creates a database cluster there that listens on that
# socket only (no TCP, so servers of several build folders run side by side),
# starts it and writes its one-line connection string into STATEFILE and the
# folder into STATEFILE.dir. Local logins are trusted (the superuser is
# "postgres"), except the role rovaz_login, which must give its password
# (scram-sha-256), so that tests can see a refused login. On any failure the
# reason goes into STATEFILE.log, STATEFILE stays absent and the exit status is
# non-zero.
#
# stop: stops the server of STATEFILE.dir (fast shutdown) and removes its folder.
#
# Run as root, the cluster belongs to the unprivileged "postgres" user (the
# server refuses to run as root); otherwise to the current user.
set -uo pipefail

usage() {
  echo "usage: $0 start|stop STATEFILE" >&2
  exit 2
}
[ $# -eq 2 ] || usage
action="$1"
state="$2"
[ -n "$state" ] || usage

# The password of rovaz_login (tests set their own; this one only makes the role
# one that has a password).
login_password="rovaz-login-$$-$RANDOM"

find_bindir() {
  local d
  if command -v pg_config >/dev/null 2>&1; then
    d="$(pg_config --bindir 2>/dev/null)"
    if [ -n "$d" ] && [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then
      echo "$d"
      return 0
    fi
  fi
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then
      echo "$d"
      return 0
    fi
  done
  return 1
}

# Runs a command as the cluster's owner, from the cluster's folder (the owner
# may not be able to enter the current directory).
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$dir" && runuser -u postgres -- "$@")
  else
    (cd "$dir" && "$@")
  fi
}

stop_server() {
  local d="$1"
  [ -n "$d" ] && [ -d "$d" ] || return 0
  if [ -f "$d/data/postmaster.pid" ]; then
    dir="$d" as_owner "$bindir/pg_ctl" -D "$d/data" -m fast -w -t 60 stop >/dev/null 2>&1 ||
      dir="$d" as_owner "$bindir/pg_ctl" -D "$d/data" -m immediate -w -t 30 stop >/dev/null 2>&1 ||
      true
  fi
  rm -rf "$d"
}

bindir=""
case "$action" in
  start)
    mkdir -p "$(dirname "$state")" || exit 1
    log="$state.log"
    # A server left by an earlier run of this state file (a run that was cut
    # short before its stop) goes first.
    if bindir="$(find_bindir)" && [ -f "$state.dir" ]; then
      stop_server "$(cat "$state.dir")"
    fi
    rm -f "$state" "$state.dir" "$state.log"
    dir=""
    fail() {
      {
        echo "pg-test-server: $1"
        [ -n "${2:-}" ] && [ -f "$2" ] && cat "$2"
        [ -n "$dir" ] && [ -f "$dir/server.log" ] && { echo "--- server log:"; cat "$dir/server.log"; }
      } >"$log"
      cat "$log" >&2
      stop_server "$dir"
      rm -f "$state" "$state.dir"
      exit 1
    }
    bindir="$(find_bindir)" || fail "no PostgreSQL server programs (initdb, pg_ctl) found: neither pg_config --bindir nor /usr/lib/postgresql/*/bin has them"
    if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
      fail "running as root, but there is no unprivileged user \"postgres\" to own the server"
    fi
    dir="$(mktemp -d /tmp/rovaz-pg.XXXXXX)" || fail "mktemp -d /tmp/rovaz-pg.XXXXXX failed"
    chmod 755 "$dir"
    if [ "$(id -u)" -eq 0 ]; then
      chown postgres: "$dir" || fail "chown postgres $dir failed"
    fi
    out="$dir/setup.out"
    : >"$out"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$out"

    as_owner "$bindir/initdb" -D "$dir/data" -U postgres -A trust --no-locale -E UTF8 \
      >>"$out" 2>&1 || fail "initdb failed" "$out"
    cat >>"$dir/data/postgresql.conf" <<EOF

# Throwaway test server: Unix socket in its own folder only.
listen_addresses = ''
unix_socket_directories = '$dir'
port = 5432
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 16MB
max_connections = 40
password_encryption = 'scram-sha-256'
EOF
    cat >"$dir/data/pg_hba.conf" <<EOF
# TYPE  DATABASE  USER         METHOD
local   all       rovaz_login  scram-sha-256
local   all       all          trust
EOF
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
      >>"$out" 2>&1 || fail "pg_ctl start failed" "$out"

    psql="$bindir/psql"
    [ -x "$psql" ] || psql="$(command -v psql)" || fail "no psql found"
    conninfo="host=$dir port=5432 dbname=postgres user=postgres"
    "$psql" -X -q -v ON_ERROR_STOP=1 -d "$conninfo" \
      -c "CREATE ROLE rovaz_login LOGIN PASSWORD '$login_password'" >>"$out" 2>&1 \
      || fail "creating the role rovaz_login failed" "$out"

    echo "$dir" >"$state.dir.tmp" && mv "$state.dir.tmp" "$state.dir" || fail "cannot write $state.dir"
    echo "$conninfo" >"$state.tmp" && mv "$state.tmp" "$state" || fail "cannot write $state"
    echo "test PostgreSQL server: $conninfo"
    ;;
  stop)
    [ -f "$state.dir" ] || { rm -f "$state"; exit 0; }
    bindir="$(find_bindir)" || { echo "no PostgreSQL server programs found" >&2; exit 1; }
    stop_server "$(cat "$state.dir")"
    rm -f "$state" "$state.dir"
    ;;
  *)
    usage
    ;;
esac

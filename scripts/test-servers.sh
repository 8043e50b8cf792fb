#!/usr/bin/env bash
# shellcheck disable=SC2154,SC2034 # the ports are assigned through pick_port's name reference
# Throwaway servers for the tests, all on 127.0.0.1 in a temporary folder:
#   start  stops what an earlier start left running, starts PostgreSQL, MariaDB, Redis (standalone,
#          Sentinel set, a second Sentinel set for fail-over tests, cluster, a masters-only cluster
#          for tests that move slots), Valkey (standalone, Sentinel set, both clusters), ClickHouse,
#          sshd, our TDS test server, the MongoDB wire-protocol peer and a Secret Service keyring on
#          a private session bus, waits until each answers and writes their addresses and
#          credentials to .test-servers/servers.env
#   stop   ends every process that start began, by the PID it recorded, and removes the folder
# VELMO_TEST_SERVERS_STATE names another folder for the environment file and the records, so that
# several people sharing one checkout can each run their own set.
# Passwords are made anew at each start; the environment file is readable by its owner only.
# Run by root, the databases run as their packages' own users and sshd serves a test account made for
# the set; run by anyone else, every server runs as that user, and sshd serves that user under a test
# name and password that only sshd sees (through nss_wrapper).
set -euo pipefail
# mariadbd, clickhouse-server and sshd live in sbin, which an ordinary user's PATH lacks.
PATH=$PATH:/usr/sbin:/sbin

root=$(cd "$(dirname "$0")/.." && pwd)
state=${VELMO_TEST_SERVERS_STATE:-$root/.test-servers}
env_file="$state/servers.env"
data_record="$state/data-dir"
data_prefix=/tmp/velmo-test-servers.
pg_bin=/usr/lib/postgresql/15/bin
sentinel_master=mymaster
as_root=false
[ "$(id -u)" -ne 0 ] || as_root=true

log() { echo "test-servers: $*"; }
die() { echo "test-servers: $*" >&2; exit 1; }

# One start or stop at a time per state folder; the daemons must not inherit the lock (flock -o).
if [ -z "${VELMO_TEST_SERVERS_LOCKED:-}" ]; then
  mkdir -p "$state"
  rc=0
  VELMO_TEST_SERVERS_LOCKED=1 flock -o -w 300 -E 75 "$state/lock" bash "$0" "$@" || rc=$?
  [ "$rc" != 75 ] || die "another start or stop held $state/lock for 5 minutes"
  exit "$rc"
fi

# ---------------------------------------------------------------------------------------------
# Stopping

# stop_pid PIDFILE COMMAND SIGNAL: signals the recorded process if it is still the one we started.
stopping_pids=()
stop_pid() {
  local pidfile=$1 comm=$2 signal=$3 pid
  [ -f "$pidfile" ] || return 0
  pid=$(head -n 1 "$pidfile" | tr -d '[:space:]')
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$comm" ] || return 0
  kill "-$signal" "$pid" 2>/dev/null || return 0
  stopping_pids+=("$pid")
}

stop_servers() {
  [ -f "$data_record" ] || return 0
  local data
  data=$(cat "$data_record")
  # The recorded path is removed below: accept only a folder this script made.
  if [[ "$data" != "$data_prefix"* || "$data" == *..* || ! -d "$data" ]]; then
    rm -f "$data_record" "$env_file"
    return 0
  fi
  stopping_pids=()
  # SIGINT is PostgreSQL's fast shutdown: it does not wait for clients to leave.
  stop_pid "$data/postgres/data/postmaster.pid" postgres INT
  stop_pid "$data/mariadb/launch.pid" mariadbd TERM
  local f
  for f in plain expired; do
    stop_pid "$data/postgres-$f/data/postmaster.pid" postgres INT
    stop_pid "$data/mariadb-$f/launch.pid" mariadbd TERM
  done
  for f in "$data"/redis/*.pid "$data"/sentinel/*.pid "$data"/failover/*.pid "$data"/cluster/*.pid \
    "$data"/slot-cluster/*.pid; do
    stop_pid "$f" redis-server TERM
  done
  for f in "$data"/valkey/*.pid "$data"/valkey-sentinel/*.pid "$data"/valkey-cluster/*.pid \
    "$data"/valkey-slot-cluster/*.pid; do
    stop_pid "$f" valkey-server TERM
  done
  stop_pid "$data/ssh/sshd.pid" sshd TERM
  stop_pid "$data/tds/server.pid" python3 TERM
  stop_pid "$data/clickhouse/server.pid" clickhouse-serv TERM
  stop_pid "$data/mongo/server.pid" node TERM
  # The keyring daemon leaves by itself when its session bus goes away.
  stop_pid "$data/keyring/dbus.pid" dbus-daemon TERM
  local pid i
  for pid in "${stopping_pids[@]}"; do
    for ((i = 0; i < 150; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      log "PID $pid did not stop within 15 s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  # Each set has its own SSH user, so that no account with a password outlives it.
  local user
  user=$(cat "$data/ssh/user" 2>/dev/null || true)
  if $as_root && [[ "$user" =~ ^velmo_ssh_[0-9a-f]+$ ]] && id -u "$user" >/dev/null 2>&1; then
    userdel --force "$user" >/dev/null 2>&1 || log "could not remove the test user $user"
  fi
  rm -rf "$data"
  rm -f "$data_record" "$env_file"
}

# ---------------------------------------------------------------------------------------------
# Starting

# Ports in use in any state, from the kernel's tables (no extra tool needed).
declare -A taken_ports=()
read_taken_ports() {
  local f _ local_address
  for f in /proc/net/tcp /proc/net/tcp6; do
    [ -r "$f" ] || continue
    while read -r _ local_address _; do
      [ "$local_address" = local_address ] && continue
      taken_ports[$((16#${local_address##*:}))]=1
    done <"$f"
  done
}

# pick_port VAR [BUS]: the next free port after the cursor; with BUS the port 10000 above must be
# free too (a cluster node's bus port). The bases start at random, and everything stays below the
# kernel's ephemeral range, where outgoing connections would take ports from under the servers.
ephemeral_start=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
[ "$ephemeral_start" -gt 23000 ] 2>/dev/null || ephemeral_start=32768
port_cursor=$((22000 + RANDOM % (ephemeral_start - 22000 - 100)))
bus_cursor=$((11000 + RANDOM % (ephemeral_start - 10000 - 11000 - 100)))
pick_port() {
  local -n out=$1
  local bus=${2:-} port
  while :; do
    if [ -n "$bus" ]; then
      port=$((bus_cursor += 1))
      if [ -n "${taken_ports[$port]:-}" ] || [ -n "${taken_ports[$((port + 10000))]:-}" ]; then
        continue
      fi
      taken_ports[$((port + 10000))]=1
    else
      port=$((port_cursor += 1))
      [ -z "${taken_ports[$port]:-}" ] || continue
    fi
    taken_ports[$port]=1
    out=$port
    return 0
  done
}

new_password() { openssl rand -hex 12; }

# fail NAME LOG...: reports a server that did not come up, with the tail of its logs.
fail() {
  local name=$1 f
  shift
  {
    echo "test-servers: $name failed to start"
    for f in "$@"; do
      [ -f "$f" ] || continue
      echo "---- last lines of $f"
      tail -n 30 "$f"
    done
  } >&2
  exit 1
}

# wait_until SECONDS PID COMMAND...: polls COMMAND until it succeeds; gives up early if PID is gone
# (PID 0: no process to watch).
wait_until() {
  local seconds=$1 pid=$2 i
  shift 2
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    if [ "$pid" != 0 ] && ! kill -0 "$pid" 2>/dev/null; then
      return 1
    fi
    sleep 0.1
  done
  return 1
}

# A throwaway test CA and the certificates signed by it: "server" for localhost and 127.0.0.1 (every
# TLS server uses it), "wrong-host" for another name, "expired" for localhost but out of date,
# "client" for a client's own certificate; and "untrusted", signed by itself, for localhost.
make_certificate() {
  local d="$data/tls"
  mkdir -p "$d"
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  # Secrets are never readable by others, not even for the moment before a chmod.
  (
    umask 077
    openssl req -x509 "${ec[@]}" -days 30 -subj "/CN=Velmo Test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout "$d/ca.key" -out "$d/ca.crt" || exit 1
    leaf() {  # name, common name, subject alternative names, days
      openssl req "${ec[@]}" -subj "/CN=$2" -keyout "$d/$1.key" -out "$d/$1.csr" || return 1
      printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth,clientAuth\n' "$3" >"$d/$1.ext"
      openssl x509 -req -in "$d/$1.csr" -CA "$d/ca.crt" -CAkey "$d/ca.key" -set_serial "0x$(openssl rand -hex 8)" \
        -days "$4" -extfile "$d/$1.ext" -out "$d/$1.crt"
    }
    leaf server localhost "DNS:localhost,IP:127.0.0.1" 30 &&
      leaf wrong-host elsewhere.invalid "DNS:elsewhere.invalid" 30 &&
      leaf expired localhost "DNS:localhost,IP:127.0.0.1" -1 &&
      leaf client velmo-client "DNS:velmo-client" 30 || exit 1
    openssl req -x509 "${ec[@]}" -days 30 -subj /CN=localhost \
      -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -keyout "$d/untrusted.key" -out "$d/untrusted.crt"
  ) >"$d/openssl.log" 2>&1 || fail tls "$d/openssl.log"
  rm -f "$d"/*.csr "$d"/*.ext
  chmod 644 "$d"/*.crt
  chmod 600 "$d"/*.key
}

# as_postgres COMMAND...: PostgreSQL refuses to run as root, so root runs it as the postgres user.
as_postgres() {
  if $as_root; then runuser -u postgres -- "$@"; else "$@"; fi
}

# postgres_owns PATH...: hands root's files to the postgres user.
postgres_owns() {
  if $as_root; then chown -R postgres:postgres "$@"; fi
}

start_postgres() {
  local d="$data/postgres"
  mkdir -p "$d"
  mkdir -m 700 "$d/socket"
  (umask 077 && printf '%s\n' "$pg_password" >"$d/pwfile")
  postgres_owns "$d"
  as_postgres "$pg_bin/initdb" -D "$d/data" -U "$pg_user" --pwfile="$d/pwfile" \
    --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync \
    >"$d/initdb.log" 2>&1 || fail postgres "$d/initdb.log"
  rm -f "$d/pwfile"
  install -m 600 "$data/tls/server.key" "$d/data/server.key"
  install -m 644 "$data/tls/server.crt" "$d/data/server.crt"
  postgres_owns "$d/data/server.key" "$d/data/server.crt"
  # The socket folder is private to the server's user (and root), so local trust reaches no one else.
  cat >"$d/data/pg_hba.conf" <<EOF
local   all all              trust
hostssl all all 127.0.0.1/32 scram-sha-256
host    all all 127.0.0.1/32 scram-sha-256
hostssl all all ::1/128      scram-sha-256
EOF
  # Also on ::1, an address the certificate does not name: the wrong host of the TLS tests.
  cat >>"$d/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1,::1'
port = $pg_port
unix_socket_directories = '$d/socket'
password_encryption = 'scram-sha-256'
ssl = on
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
  as_postgres "$pg_bin/pg_ctl" -D "$d/data" -l "$d/server.log" -w -t 30 start \
    </dev/null >"$d/pg_ctl.log" 2>&1 || fail postgres "$d/pg_ctl.log" "$d/server.log"
  "$pg_bin/psql" -h "$d/socket" -p "$pg_port" -U "$pg_user" -d postgres -qAt -v ON_ERROR_STOP=1 \
    -c "CREATE DATABASE $pg_database OWNER $pg_user" >"$d/setup.log" 2>&1 ||
    fail postgres "$d/setup.log" "$d/server.log"
  log "postgres ready on 127.0.0.1:$pg_port (TLS, SCRAM)"
}

# Root runs MariaDB as the mysql user and signs in as root; anyone else runs it as themselves, and
# install-db gives their own name the socket sign-in.
if $as_root; then
  mariadb_as=(--user=mysql) mariadb_admin=root mariadb_socket_user=()
else
  mariadb_as=() mariadb_admin=$(id -un)
  mariadb_socket_user=(--auth-root-socket-user="$mariadb_admin")
fi

# mariadb_install NAME DIR: a new data folder in DIR, owned by the server's user.
mariadb_install() {
  local name=$1 d=$2
  if $as_root; then chown -R mysql:mysql "$d"; fi
  chmod 700 "$d"
  mariadb-install-db --no-defaults "${mariadb_as[@]}" "${mariadb_socket_user[@]}" \
    --datadir="$d/data" --tmpdir="$d/tmp" \
    --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve \
    >"$d/install.log" 2>&1 || fail "$name" "$d/install.log"
}

start_mariadb() {
  local d="$data/mariadb"
  mkdir -p "$d"
  install -m 600 "$data/tls/server.key" "$d/server.key"
  install -m 644 "$data/tls/server.crt" "$d/server.crt"
  install -m 644 "$data/tls/ca.crt" "$d/ca.crt"
  # A starting server deletes every "#sql" file in its temporary folder: each gets its own, or
  # servers starting side by side remove each other's bootstrap tables.
  mkdir -p "$d/tmp"
  mariadb_install mariadb "$d"
  mariadbd --no-defaults "${mariadb_as[@]}" --datadir="$d/data" --tmpdir="$d/tmp" --port="$mariadb_port" \
    --bind-address=127.0.0.1,::1 --socket="$d/mysqld.sock" --pid-file="$d/mariadbd.pid" \
    --log-error="$d/server.log" --skip-log-bin --skip-name-resolve --connect-timeout=60 \
    --innodb-flush-log-at-trx-commit=0 --plugin-load-add=auth_ed25519 \
    --ssl-cert="$d/server.crt" --ssl-key="$d/server.key" --ssl-ca="$d/ca.crt" \
    </dev/null >>"$d/server.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$d/launch.pid"
  wait_until 60 "$pid" mariadb-admin --no-defaults --socket="$d/mysqld.sock" ping ||
    fail mariadb "$d/server.log"
  # The admin signs in through the socket as its Unix user; the test users come over TCP.
  mariadb --no-defaults --socket="$d/mysqld.sock" -u "$mariadb_admin" >"$d/setup.log" 2>&1 <<EOF || fail mariadb "$d/setup.log" "$d/server.log"
CREATE DATABASE $mariadb_database;
CREATE USER '$mariadb_user'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$mariadb_password');
CREATE USER '$mariadb_ed25519_user'@'%' IDENTIFIED VIA ed25519 USING PASSWORD('$mariadb_ed25519_password');
CREATE USER '$mariadb_tls_user'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$mariadb_tls_password') REQUIRE SSL;
GRANT ALL PRIVILEGES ON *.* TO '$mariadb_user'@'%' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$mariadb_ed25519_user'@'%';
CREATE USER '$mariadb_x509_user'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$mariadb_x509_password') REQUIRE X509;
GRANT ALL PRIVILEGES ON *.* TO '$mariadb_tls_user'@'%';
GRANT ALL PRIVILEGES ON *.* TO '$mariadb_x509_user'@'%';
CREATE USER '$mariadb_narrow_user'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$mariadb_narrow_password');
EOF
  log "mariadb ready on 127.0.0.1:$mariadb_port (TLS; native, ed25519, REQUIRE SSL and REQUIRE X509 users)"
}

# A second PostgreSQL and MariaDB for the TLS modes a single server cannot show: NAME PORT CERT,
# CERT "none" for a server without TLS or a certificate name of make_certificate ("expired").
# Same account and password as the main server, no test database.
start_postgres_variant() {
  local name=$1 port=$2 cert=$3 d="$data/postgres-$1"
  mkdir -p "$d"
  (umask 077 && printf '%s\n' "$pg_password" >"$d/pwfile")
  postgres_owns "$d"
  as_postgres "$pg_bin/initdb" -D "$d/data" -U "$pg_user" --pwfile="$d/pwfile" \
    --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync \
    >"$d/initdb.log" 2>&1 || fail "postgres-$name" "$d/initdb.log"
  rm -f "$d/pwfile"
  printf 'host all all 127.0.0.1/32 scram-sha-256\n' >"$d/data/pg_hba.conf"
  printf "listen_addresses = '127.0.0.1'\nport = %s\nunix_socket_directories = ''\nfsync = off\nshared_buffers = 16MB\n" \
    "$port" >>"$d/data/postgresql.conf"
  if [ "$cert" != none ]; then
    install -m 600 "$data/tls/$cert.key" "$d/data/server.key"
    install -m 644 "$data/tls/$cert.crt" "$d/data/server.crt"
    postgres_owns "$d/data/server.key" "$d/data/server.crt"
    printf "ssl = on\nssl_cert_file = 'server.crt'\nssl_key_file = 'server.key'\n" >>"$d/data/postgresql.conf"
  fi
  as_postgres "$pg_bin/pg_ctl" -D "$d/data" -l "$d/server.log" -w -t 30 start \
    </dev/null >"$d/pg_ctl.log" 2>&1 || fail "postgres-$name" "$d/pg_ctl.log" "$d/server.log"
  log "postgres ($name TLS) ready on 127.0.0.1:$port"
}

start_mariadb_variant() {
  local name=$1 port=$2 cert=$3 d="$data/mariadb-$1" tls=(--skip-ssl)
  mkdir -p "$d"
  if [ "$cert" != none ]; then
    install -m 600 "$data/tls/$cert.key" "$d/server.key"
    install -m 644 "$data/tls/$cert.crt" "$d/server.crt"
    tls=(--ssl-cert="$d/server.crt" --ssl-key="$d/server.key")
  fi
  # A starting server deletes every "#sql" file in its temporary folder: each gets its own, or
  # servers starting side by side remove each other's bootstrap tables.
  mkdir -p "$d/tmp"
  mariadb_install "mariadb-$name" "$d"
  mariadbd --no-defaults "${mariadb_as[@]}" --datadir="$d/data" --tmpdir="$d/tmp" --port="$port" \
    --bind-address=127.0.0.1 --socket="$d/mysqld.sock" --pid-file="$d/mariadbd.pid" \
    --log-error="$d/server.log" --skip-log-bin --skip-name-resolve \
    --innodb-buffer-pool-size=16M --innodb-flush-log-at-trx-commit=0 "${tls[@]}" \
    </dev/null >>"$d/server.log" 2>&1 &
  echo "$!" >"$d/launch.pid"
  wait_until 60 "$!" mariadb-admin --no-defaults --socket="$d/mysqld.sock" ping ||
    fail "mariadb-$name" "$d/server.log"
  mariadb --no-defaults --socket="$d/mysqld.sock" -u "$mariadb_admin" >"$d/setup.log" 2>&1 <<EOF2 || fail "mariadb-$name" "$d/setup.log"
CREATE USER '$mariadb_user'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$mariadb_password');
GRANT ALL PRIVILEGES ON *.* TO '$mariadb_user'@'%';
EOF2
  log "mariadb ($name TLS) ready on 127.0.0.1:$port"
}

start_plain_postgres() { start_postgres_variant plain "$pg_plain_port" none; }
start_expired_postgres() { start_postgres_variant expired "$pg_expired_port" expired; }
start_plain_mariadb() { start_mariadb_variant plain "$mariadb_plain_port" none; }
start_expired_mariadb() { start_mariadb_variant expired "$mariadb_expired_port" expired; }

# server_node BINARY DIR NAME PORT ARGS...: a daemonised server whose pid file is DIR/NAME.pid.
server_node() {
  local binary=$1 d=$2 name=$3 port=$4
  shift 4
  "$binary" --port "$port" --bind 127.0.0.1 --daemonize yes --save '' --appendonly no \
    --dir "$d" --pidfile "$d/$name.pid" --logfile "$d/$name.log" "$@" \
    </dev/null >>"$d/$name.start.log" 2>&1
}
redis_node() { server_node redis-server "$@"; }

redis_answers() { # PORT PASSWORD(or empty) COMMAND...: redis-cli, authenticated when asked
  local port=$1 password=$2
  shift 2
  if [ -n "$password" ]; then
    REDISCLI_AUTH="$password" redis-cli -h 127.0.0.1 -p "$port" "$@"
  else
    redis-cli -h 127.0.0.1 -p "$port" "$@"
  fi
}

redis_says() { # PATTERN PORT PASSWORD COMMAND...
  local pattern=$1
  shift
  redis_answers "$@" 2>/dev/null | tr -d '\r' | grep -q -- "$pattern"
}

valkey_says() { # PATTERN PORT PASSWORD COMMAND...
  local pattern=$1 port=$2 password=$3
  shift 3
  if [ -n "$password" ]; then
    REDISCLI_AUTH="$password" valkey-cli -h 127.0.0.1 -p "$port" "$@"
  else
    valkey-cli -h 127.0.0.1 -p "$port" "$@"
  fi 2>/dev/null | tr -d '\r' | grep -q -- "$pattern"
}

start_redis() {
  local d="$data/redis"
  mkdir -p "$d"
  # The ACL rule words go separately; one quoted string makes the server exit.
  # The same server answers TLS on a second port, with the certificate by absolute path.
  # Each test owns a numbered database (tests/support/redis_databases.h counts them).
  redis_node "$d" standalone "$redis_port" --requirepass "$redis_password" --databases 32 \
    --user "$redis_acl_user" on ">$redis_acl_password" '~*' '&*' '+@all' \
    --tls-port "$redis_tls_port" --tls-cert-file "$data/tls/server.crt" \
    --tls-key-file "$data/tls/server.key" --tls-auth-clients no ||
    fail redis "$d/standalone.start.log" "$d/standalone.log"
  wait_until 20 0 redis_says PONG "$redis_port" "$redis_password" PING ||
    fail redis "$d/standalone.start.log" "$d/standalone.log"
  log "redis ready on 127.0.0.1:$redis_port, TLS on $redis_tls_port (password and ACL user)"
}

# Redis and Valkey on TLS alone, each asking every client for a certificate of the test CA.
start_client_cert_tls() {
  local d="$data/redis" product port
  mkdir -p "$d" "$data/valkey"
  for product in redis valkey; do
    port=$redis_client_cert_port
    [ "$product" = valkey ] && port=$valkey_client_cert_port d="$data/valkey"
    server_node "$product-server" "$d" client-cert 0 --requirepass "$redis_password" \
      --tls-port "$port" --tls-cert-file "$data/tls/server.crt" --tls-key-file "$data/tls/server.key" \
      --tls-ca-cert-file "$data/tls/ca.crt" --tls-auth-clients yes ||
      fail "$product-client-cert" "$d/client-cert.start.log" "$d/client-cert.log"
    wait_until 20 0 "${product}_says" PONG "$port" "$redis_password" --tls --cacert "$data/tls/ca.crt" \
      --cert "$data/tls/client.crt" --key "$data/tls/client.key" PING ||
      fail "$product-client-cert" "$d/client-cert.start.log" "$d/client-cert.log"
  done
  log "redis TLS with client certificates on 127.0.0.1:$redis_client_cert_port, valkey on $valkey_client_cert_port"
}

# A Redis and a Valkey of their own for busy scripts, which make a server answer BUSY to every
# client until they are stopped: other tests never wait behind them.
start_script_servers() {
  local d product port password
  for product in redis valkey; do
    d="$data/$product" port=$redis_script_port password=$redis_password
    [ "$product" = valkey ] && port=$valkey_script_port password=$valkey_password
    mkdir -p "$d"
    server_node "$product-server" "$d" scripts "$port" --requirepass "$password" ||
      fail "$product-scripts" "$d/scripts.start.log" "$d/scripts.log"
    wait_until 20 0 "${product}_says" PONG "$port" "$password" PING ||
      fail "$product-scripts" "$d/scripts.start.log" "$d/scripts.log"
  done
  log "redis for busy scripts on 127.0.0.1:$redis_script_port, valkey on $valkey_script_port"
}

# sentinel_set PRODUCT DIR SENTINEL_PORT MASTER_PORT REPLICA_PORT: a master, its replica and one
# Sentinel, of redis or valkey.
sentinel_set() {
  local product=$1 d=$2 sentinel_port=$3 master_port=$4 replica_port=$5
  mkdir -p "$d"
  # Without the delay a replica waits 5 s for its first full sync (either node may be master later).
  local replication=(--requirepass "$sentinel_master_password" --masterauth "$sentinel_master_password"
    --repl-diskless-sync-delay 0)
  server_node "$product-server" "$d" master "$master_port" "${replication[@]}" ||
    fail sentinel "$d/master.start.log" "$d/master.log"
  server_node "$product-server" "$d" replica "$replica_port" --replicaof 127.0.0.1 "$master_port" \
    "${replication[@]}" ||
    fail sentinel "$d/replica.start.log" "$d/replica.log"
  # Sentinel rewrites its configuration file, so it lives in the data folder.
  cat >"$d/sentinel.conf" <<EOF
port $sentinel_port
bind 127.0.0.1
daemonize yes
pidfile $d/sentinel.pid
logfile $d/sentinel.log
dir $d
sentinel monitor $sentinel_master 127.0.0.1 $master_port 1
sentinel auth-pass $sentinel_master $sentinel_master_password
sentinel down-after-milliseconds $sentinel_master 1000
sentinel failover-timeout $sentinel_master 5000
requirepass $sentinel_password
EOF
  "$product-server" "$d/sentinel.conf" --sentinel </dev/null >>"$d/sentinel.start.log" 2>&1 ||
    fail sentinel "$d/sentinel.start.log" "$d/sentinel.log"
  wait_until 20 0 "${product}_says" master_link_status:up "$replica_port" \
    "$sentinel_master_password" INFO replication ||
    fail sentinel "$d/replica.log" "$d/master.log"
  # Ready once the sentinel has found the replica too, so failover tests have something to promote.
  wait_until 20 0 "${product}_says" "^$replica_port\$" "$sentinel_port" "$sentinel_password" \
    SENTINEL replicas "$sentinel_master" ||
    fail sentinel "$d/sentinel.log"
}

start_sentinel() {
  sentinel_set redis "$data/sentinel" "$sentinel_port" "$sentinel_master_port" "$sentinel_replica_port"
  log "sentinel ready on 127.0.0.1:$sentinel_port (master $sentinel_master_port, replica $sentinel_replica_port)"
}

# Fail-over tests move the master, so they get a set of their own.
start_failover() {
  sentinel_set redis "$data/failover" "$failover_port" "$failover_master_port" "$failover_replica_port"
  log "fail-over sentinel ready on 127.0.0.1:$failover_port (master $failover_master_port, replica $failover_replica_port)"
}

start_valkey() {
  local d="$data/valkey"
  mkdir -p "$d"
  server_node valkey-server "$d" standalone "$valkey_port" --requirepass "$valkey_password" --databases 32 \
    --user "$redis_acl_user" on ">$valkey_acl_password" '~*' '&*' '+@all' ||
    fail valkey "$d/standalone.start.log" "$d/standalone.log"
  wait_until 20 0 valkey_says PONG "$valkey_port" "$valkey_password" PING ||
    fail valkey "$d/standalone.start.log" "$d/standalone.log"
  log "valkey ready on 127.0.0.1:$valkey_port (password and ACL user)"
}

start_valkey_sentinel() {
  sentinel_set valkey "$data/valkey-sentinel" "$valkey_sentinel_port" "$valkey_sentinel_master_port" \
    "$valkey_sentinel_replica_port"
  log "valkey sentinel ready on 127.0.0.1:$valkey_sentinel_port (master $valkey_sentinel_master_port, replica $valkey_sentinel_replica_port)"
}

# cluster_of PRODUCT DIR REPLICAS TIMEOUT PORT...: three masters, with REPLICAS (0 or 1) replicas
# each, created with the product's own client; TIMEOUT is the node time-out in ms. The roles it chose
# go to DIR/masters and DIR/replicas (ports, comma-separated).
cluster_of() {
  local product=$1 d=$2 replicas_each=$3 timeout=$4 port nodes=() masters=() replicas=()
  shift 4
  mkdir -p "$d"
  for port in "$@"; do
    mkdir -p "$d/node-$port"
    server_node "$product-server" "$d" "node-$port" "$port" --dir "$d/node-$port" --cluster-enabled yes \
      --cluster-config-file nodes.conf --cluster-node-timeout "$timeout" --repl-diskless-sync-delay 0 ||
      fail cluster "$d/node-$port.start.log" "$d/node-$port.log"
    nodes+=("127.0.0.1:$port")
  done
  for port in "$@"; do
    wait_until 20 0 "${product}_says" PONG "$port" "" PING || fail cluster "$d/node-$port.log"
  done
  "$product-cli" --cluster create "${nodes[@]}" --cluster-replicas "$replicas_each" --cluster-yes \
    >"$d/create.log" 2>&1 || fail cluster "$d/create.log"
  for port in "$@"; do
    wait_until 30 0 "${product}_says" cluster_state:ok "$port" "" CLUSTER INFO ||
      fail cluster "$d/create.log" "$d/node-$port.log"
    # Every node must see the replicas as replicas before tests read the topology.
    wait_until 30 0 cluster_sees_replicas "$product" "$port" "$((3 * replicas_each))" ||
      fail cluster "$d/node-$port.log"
  done
  for port in "$@"; do
    if "${product}_says" '^master$' "$port" "" ROLE; then masters+=("$port"); else replicas+=("$port"); fi
  done
  if [ ${#masters[@]} != 3 ] || [ ${#replicas[@]} != $((3 * replicas_each)) ]; then
    fail cluster "$d/create.log"
  fi
  for port in "${replicas[@]}"; do
    wait_until 30 0 "${product}_says" master_link_status:up "$port" "" INFO replication ||
      fail cluster "$d/node-$port.log"
  done
  (IFS=,; echo "${masters[*]}") >"$d/masters"
  (IFS=,; echo "${replicas[*]}") >"$d/replicas"
}

cluster_sees_replicas() { # PRODUCT PORT COUNT
  [ "$("$1-cli" -h 127.0.0.1 -p "$2" CLUSTER NODES 2>/dev/null | grep -cE '[ ,]slave ')" = "$3" ]
}

start_cluster() {
  cluster_of redis "$data/cluster" 1 2000 "${cluster_ports[@]}"
  log "cluster ready on 127.0.0.1: masters $(cat "$data/cluster/masters"), replicas $(cat "$data/cluster/replicas")"
}

start_valkey_cluster() {
  cluster_of valkey "$data/valkey-cluster" 1 2000 "${valkey_cluster_ports[@]}"
  log "valkey cluster ready on 127.0.0.1: masters $(cat "$data/valkey-cluster/masters"), replicas $(cat "$data/valkey-cluster/replicas")"
}

# Tests that move slots get clusters of their own: a move in flight or left half done would send
# every other test's keys of that slot bouncing between owners. Masters only, so they start fast and
# no fail-over can change the owners; a longer node time-out keeps a loaded machine from marking a
# master failed, which would take the whole cluster down.
start_slot_cluster() {
  cluster_of redis "$data/slot-cluster" 0 5000 "${slot_cluster_ports[@]}"
  log "slot-moving cluster ready on 127.0.0.1: masters $(cat "$data/slot-cluster/masters")"
}

start_valkey_slot_cluster() {
  cluster_of valkey "$data/valkey-slot-cluster" 0 5000 "${valkey_slot_cluster_ports[@]}"
  log "valkey slot-moving cluster ready on 127.0.0.1: masters $(cat "$data/valkey-slot-cluster/masters")"
}

ssh_banner() { # PORT: succeeds when sshd greets on the port
  local banner
  exec 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  IFS= read -r -t 2 banner <&3 || true
  exec 3<&- 3>&-
  [[ "$banner" == SSH-2.0-* ]]
}

# An sshd that is not root signs in only the user it runs as. nss_wrapper shows it that user under
# the test name with the test password, from files in DIR; the machine's own accounts stay as they are.
ssh_wrapped_user() { # DIR
  local d=$1 uid gid hash lib
  uid=$(id -u) gid=$(id -g)
  for lib in /usr/lib/*/libnss_wrapper.so /usr/lib/libnss_wrapper.so; do
    [ -f "$lib" ] && break
  done
  [ -f "$lib" ] || { echo "libnss_wrapper.so is missing: run scripts/install-deps.sh" >"$d/nss.log"; fail ssh "$d/nss.log"; }
  hash=$(printf '%s' "$ssh_password" | openssl passwd -6 -stdin)
  {
    getent passwd "$uid" || true
    echo "$ssh_user:x:$uid:$gid:Velmo test servers:/:/bin/sh"
  } >"$d/passwd"
  getent group "$gid" >"$d/group" || echo "velmo:x:$gid:" >"$d/group"
  # The password must look freshly set, or sshd asks for a change.
  (umask 077 && echo "$ssh_user:$hash:$(($(date +%s) / 86400)):0:99999:7:::" >"$d/shadow")
  sshd_env=(LD_PRELOAD="$lib" NSS_WRAPPER_PASSWD="$d/passwd" NSS_WRAPPER_GROUP="$d/group"
    NSS_WRAPPER_SHADOW="$d/shadow")
}

start_ssh() {
  local d="$data/ssh" sshd_env=()
  mkdir -p "$d"
  # sshd reads authorized_keys as the test user; the private keys stay readable by their owner only.
  chmod 755 "$d"
  # Recorded first, so that stop removes the user even when a later step fails.
  echo "$ssh_user" >"$d/user"
  if $as_root; then
    mkdir -p /run/sshd
    chmod 755 /run/sshd
    useradd --no-create-home --home-dir / --shell /bin/sh --comment "Velmo test servers" \
      "$ssh_user" >"$d/useradd.log" 2>&1 || fail ssh "$d/useradd.log"
    echo "$ssh_user:$ssh_password" | chpasswd >"$d/chpasswd.log" 2>&1 || fail ssh "$d/chpasswd.log"
  else
    ssh_wrapped_user "$d"
  fi
  local key name type bits
  for key in "host_ed25519_key ed25519 256" "client_ed25519_key ed25519 256" "client_rsa_key rsa 2048"; do
    read -r name type bits <<<"$key"
    ssh-keygen -q -t "$type" -b "$bits" -N '' -C "velmo-test-$name" -f "$d/$name" \
      >>"$d/keygen.log" 2>&1 || fail ssh "$d/keygen.log"
  done
  cat "$d/client_ed25519_key.pub" "$d/client_rsa_key.pub" >"$d/authorized_keys"
  echo "[127.0.0.1]:$ssh_port $(cut -d' ' -f1,2 "$d/host_ed25519_key.pub")" >"$d/known_hosts"
  chmod 644 "$d/authorized_keys" "$d/known_hosts" "$d/host_ed25519_key.pub"
  # The keys sit in the temporary folder, not the user's home, so StrictModes cannot apply.
  cat >"$d/sshd_config" <<EOF
Port $ssh_port
ListenAddress 127.0.0.1
HostKey $d/host_ed25519_key
PidFile $d/sshd.pid
UsePAM no
PermitRootLogin no
AllowUsers $ssh_user
PasswordAuthentication yes
PermitEmptyPasswords no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $d/authorized_keys
StrictModes no
AllowTcpForwarding yes
MaxStartups 200
MaxSessions 100
PermitOpen any
GatewayPorts no
X11Forwarding no
AllowAgentForwarding no
PrintMotd no
LogLevel VERBOSE
EOF
  env "${sshd_env[@]}" /usr/sbin/sshd -f "$d/sshd_config" -E "$d/sshd.log" </dev/null >"$d/sshd.start.log" 2>&1 ||
    fail ssh "$d/sshd.start.log" "$d/sshd.log"
  wait_until 20 0 ssh_banner "$ssh_port" || fail ssh "$d/sshd.log"
  log "ssh ready on 127.0.0.1:$ssh_port (user $ssh_user: password and key)"
}

# A private session bus with an unlocked Secret Service keyring, for the real credential store.
keyring_owned() {
  DBUS_SESSION_BUS_ADDRESS="$keyring_bus" dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'
}

keyring_answers() {
  DBUS_SESSION_BUS_ADDRESS="$keyring_bus" dbus-send --session --print-reply \
    --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Service string:Collections
}

start_keyring() {
  local d="$data/keyring"
  mkdir -p "$d/data" "$d/run"
  chmod 700 "$d" "$d/run"
  dbus-daemon --session --fork --address="$keyring_bus" --print-pid=1 >"$d/dbus.pid" \
    2>"$d/dbus.log" || fail keyring "$d/dbus.log"
  printf '%s' "$keyring_password" | DBUS_SESSION_BUS_ADDRESS="$keyring_bus" HOME="$d" \
    XDG_DATA_HOME="$d/data" XDG_RUNTIME_DIR="$d/run" \
    gnome-keyring-daemon --unlock --components=secrets >"$d/keyring.log" 2>&1 ||
    fail keyring "$d/keyring.log"
  # Asked before the daemon holds its name, the bus would start a second, locked one in its place.
  wait_until 20 0 keyring_owned || fail keyring "$d/keyring.log" "$d/dbus.log"
  wait_until 20 0 keyring_answers || fail keyring "$d/keyring.log" "$d/dbus.log"
  log "secret service ready on $keyring_bus"
}

# Our own TDS test server (no SQL Server runs here); real TDS clients check it in a smoke test.
tds_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$tds_port") 2>/dev/null; }

start_tds() {
  local d="$data/tds"
  mkdir -p "$d"
  VELMO_TDS_SERVER_PASSWORD="$tds_password" VELMO_TDS_SERVER_ACCESS_TOKEN="$tds_access_token" /usr/bin/python3 "$root/tests/servers/tds/tds_server.py" \
    --port "$tds_port" --user "$tds_user" --database "$tds_database" --pid-file "$d/server.pid" \
    --tls-dir "$data/tls" --tls "$tds_tls_port:client:server" --tls "$tds_forced_port:forced:server" \
    --tls "$tds_wrong_host_port:client:wrong-host" --tls "$tds_untrusted_port:client:untrusted" \
    --tls "$tds_expired_port:client:expired" \
    </dev/null >>"$d/server.log" 2>&1 &
  wait_until 20 $! tds_answers || fail tds "$d/server.log"
  log "tds test server ready on 127.0.0.1:$tds_port, TLS on $tds_tls_port (forced $tds_forced_port)"
}

# ClickHouse 18.16 over HTTP only: a password user, a user whose profile is read-only, users
# whose password or name holds what sign-in forms lose, and the database the tests work in. A
# user name with a colon is an element name with a namespace prefix, which the server's parser
# wants declared.
start_clickhouse() {
  local d="$data/clickhouse"
  mkdir -p "$d/data" "$d/tmp" "$d/user_files" "$d/format_schemas"
  cat >"$d/config.xml" <<XML
<yandex>
  <logger><level>warning</level><log>$d/server.log</log><errorlog>$d/error.log</errorlog></logger>
  <http_port>$clickhouse_port</http_port>
  <https_port>$clickhouse_https_port</https_port>
  <tcp_port>$clickhouse_tcp_port</tcp_port>
  <listen_host>127.0.0.1</listen_host>
  <listen_host>127.0.0.2</listen_host>
  <openSSL>
    <server>
      <certificateFile>$d/server.crt</certificateFile>
      <privateKeyFile>$d/server.key</privateKeyFile>
      <verificationMode>none</verificationMode>
      <loadDefaultCAFile>false</loadDefaultCAFile>
      <cacheSessions>true</cacheSessions>
      <disableProtocols>sslv2,sslv3</disableProtocols>
      <preferServerCiphers>true</preferServerCiphers>
    </server>
  </openSSL>
  <path>$d/data/</path>
  <tmp_path>$d/tmp/</tmp_path>
  <user_files_path>$d/user_files/</user_files_path>
  <format_schema_path>$d/format_schemas/</format_schema_path>
  <users_config>$d/users.xml</users_config>
  <default_profile>default</default_profile>
  <default_database>default</default_database>
  <mark_cache_size>5368709</mark_cache_size>
  <max_session_timeout>3600</max_session_timeout>
  <default_session_timeout>60</default_session_timeout>
</yandex>
XML
  cat >"$d/users.xml" <<XML
<yandex>
  <profiles>
    <default></default>
    <readonly><readonly>1</readonly></readonly>
  </profiles>
  <users>
    <default>
      <password>$clickhouse_password</password>
      <networks><ip>127.0.0.0/8</ip></networks>
      <profile>default</profile><quota>default</quota>
    </default>
    <$clickhouse_reader>
      <password>$clickhouse_reader_password</password>
      <networks><ip>127.0.0.1</ip></networks>
      <profile>readonly</profile><quota>default</quota>
    </$clickhouse_reader>
    <velmo_spaced>
      <password>$clickhouse_spaced_password</password>
      <networks><ip>127.0.0.1</ip></networks>
      <profile>default</profile><quota>default</quota>
    </velmo_spaced>
    <velmo:colon xmlns:velmo="urn:velmo">
      <password>$clickhouse_colon_password</password>
      <networks><ip>127.0.0.1</ip></networks>
      <profile>default</profile><quota>default</quota>
    </velmo:colon>
  </users>
  <quotas><default></default></quotas>
</yandex>
XML
  chmod 600 "$d/users.xml"
  # HTTPS with the test CA's certificate for localhost and 127.0.0.1; 127.0.0.2 reaches the same
  # port under a name the certificate does not carry.
  install -m 644 "$data/tls/server.crt" "$d/server.crt"
  install -m 600 "$data/tls/server.key" "$d/server.key"
  clickhouse-server --config-file="$d/config.xml" --pid-file="$d/server.pid" --daemon \
    >"$d/start.log" 2>&1 || fail clickhouse "$d/start.log" "$d/error.log"
  wait_until 30 0 clickhouse_answers || fail clickhouse "$d/start.log" "$d/error.log"
  curl -sf -u "default:$clickhouse_password" --data-binary \
    "CREATE DATABASE IF NOT EXISTS $clickhouse_database" "http://127.0.0.1:$clickhouse_port/" \
    >/dev/null || fail clickhouse "$d/start.log" "$d/error.log"
  log "clickhouse ready on 127.0.0.1:$clickhouse_port (HTTP; HTTPS on $clickhouse_https_port; password and read-only users)"
}

# The MongoDB wire-protocol server of the npm peer, in memory, without TLS or authentication.
mongo_answers() { grep -q '^ready' "$data/mongo/server.log" 2>/dev/null; }

start_mongo() {
  local d="$data/mongo" peer="$root/.deps/smartmongo"
  mkdir -p "$d"
  [ -f "$peer/node_modules/.done" ] || die "the MongoDB peer is missing: run scripts/install-deps.sh"
  node "$root/tests/servers/mongo/wire_server.mjs" "$peer" "$mongo_port" "$d/server.pid" \
    </dev/null >>"$d/server.log" 2>&1 &
  wait_until 30 $! mongo_answers || fail mongo "$d/server.log"
  log "mongodb wire-protocol peer ready on 127.0.0.1:$mongo_port"
}

clickhouse_answers() {
  [ "$(curl -sf "http://127.0.0.1:$clickhouse_port/ping" 2>/dev/null)" = "Ok." ]
}

write_env_file() {
  local tmp="$env_file.tmp"
  (
    umask 077
    {
      echo "# Written by scripts/test-servers.sh start; removed by stop."
      echo "VELMO_TEST_SERVERS_DIR='$data'"
      echo "VELMO_TEST_PG_HOST='127.0.0.1'"
      echo "VELMO_TEST_PG_PORT='$pg_port'"
      echo "VELMO_TEST_PG_USER='$pg_user'"
      echo "VELMO_TEST_PG_PASSWORD='$pg_password'"
      echo "VELMO_TEST_PG_DATABASE='$pg_database'"
      echo "VELMO_TEST_PG_CA_FILE='$data/tls/ca.crt'"
      echo "VELMO_TEST_MARIADB_HOST='127.0.0.1'"
      echo "VELMO_TEST_MARIADB_PORT='$mariadb_port'"
      echo "VELMO_TEST_MARIADB_USER='$mariadb_user'"
      echo "VELMO_TEST_MARIADB_PASSWORD='$mariadb_password'"
      echo "VELMO_TEST_MARIADB_ED25519_USER='$mariadb_ed25519_user'"
      echo "VELMO_TEST_MARIADB_ED25519_PASSWORD='$mariadb_ed25519_password'"
      echo "VELMO_TEST_MARIADB_TLS_USER='$mariadb_tls_user'"
      echo "VELMO_TEST_MARIADB_TLS_PASSWORD='$mariadb_tls_password'"
      echo "VELMO_TEST_MARIADB_X509_USER='$mariadb_x509_user'"
      echo "VELMO_TEST_MARIADB_X509_PASSWORD='$mariadb_x509_password'"
      echo "VELMO_TEST_MARIADB_NARROW_USER='$mariadb_narrow_user'"
      echo "VELMO_TEST_MARIADB_NARROW_PASSWORD='$mariadb_narrow_password'"
      echo "VELMO_TEST_TLS_CLIENT_CERT='$data/tls/client.crt'"
      echo "VELMO_TEST_TLS_CLIENT_KEY='$data/tls/client.key'"
      echo "VELMO_TEST_MARIADB_CA_FILE='$data/tls/ca.crt'"
      echo "VELMO_TEST_MARIADB_DATABASE='$mariadb_database'"
      echo "VELMO_TEST_REDIS_HOST='127.0.0.1'"
      echo "VELMO_TEST_REDIS_PORT='$redis_port'"
      echo "VELMO_TEST_REDIS_TLS_PORT='$redis_tls_port'"
      echo "VELMO_TEST_REDIS_CA_FILE='$data/tls/ca.crt'"
      echo "VELMO_TEST_REDIS_PASSWORD='$redis_password'"
      echo "VELMO_TEST_REDIS_ACL_USER='$redis_acl_user'"
      echo "VELMO_TEST_REDIS_ACL_PASSWORD='$redis_acl_password'"
      echo "VELMO_TEST_SENTINEL_HOST='127.0.0.1'"
      echo "VELMO_TEST_SENTINEL_PORT='$sentinel_port'"
      echo "VELMO_TEST_SENTINEL_MASTER='$sentinel_master'"
      echo "VELMO_TEST_SENTINEL_PASSWORD='$sentinel_password'"
      echo "VELMO_TEST_SENTINEL_MASTER_PASSWORD='$sentinel_master_password'"
      echo "VELMO_TEST_SENTINEL_MASTER_PORT='$sentinel_master_port'"
      echo "VELMO_TEST_SENTINEL_REPLICA_PORT='$sentinel_replica_port'"
      echo "VELMO_TEST_FAILOVER_HOST='127.0.0.1'"
      echo "VELMO_TEST_FAILOVER_PORT='$failover_port'"
      echo "VELMO_TEST_FAILOVER_MASTER='$sentinel_master'"
      echo "VELMO_TEST_FAILOVER_PASSWORD='$sentinel_password'"
      echo "VELMO_TEST_FAILOVER_MASTER_PASSWORD='$sentinel_master_password'"
      echo "VELMO_TEST_FAILOVER_MASTER_PORT='$failover_master_port'"
      echo "VELMO_TEST_FAILOVER_REPLICA_PORT='$failover_replica_port'"
      echo "VELMO_TEST_VALKEY_HOST='127.0.0.1'"
      echo "VELMO_TEST_VALKEY_PORT='$valkey_port'"
      echo "VELMO_TEST_VALKEY_PASSWORD='$valkey_password'"
      echo "VELMO_TEST_VALKEY_ACL_USER='$redis_acl_user'"
      echo "VELMO_TEST_VALKEY_ACL_PASSWORD='$valkey_acl_password'"
      echo "VELMO_TEST_VALKEY_SENTINEL_HOST='127.0.0.1'"
      echo "VELMO_TEST_VALKEY_SENTINEL_PORT='$valkey_sentinel_port'"
      echo "VELMO_TEST_VALKEY_SENTINEL_MASTER='$sentinel_master'"
      echo "VELMO_TEST_VALKEY_SENTINEL_PASSWORD='$sentinel_password'"
      echo "VELMO_TEST_VALKEY_SENTINEL_MASTER_PASSWORD='$sentinel_master_password'"
      echo "VELMO_TEST_VALKEY_SENTINEL_MASTER_PORT='$valkey_sentinel_master_port'"
      echo "VELMO_TEST_VALKEY_SENTINEL_REPLICA_PORT='$valkey_sentinel_replica_port'"
      echo "VELMO_TEST_VALKEY_CLUSTER_HOST='127.0.0.1'"
      echo "VELMO_TEST_VALKEY_CLUSTER_PORTS='$(cat "$data/valkey-cluster/masters")'"
      echo "VELMO_TEST_VALKEY_CLUSTER_REPLICA_PORTS='$(cat "$data/valkey-cluster/replicas")'"
      echo "VELMO_TEST_CLUSTER_HOST='127.0.0.1'"
      echo "VELMO_TEST_CLUSTER_PORTS='$(cat "$data/cluster/masters")'"
      echo "VELMO_TEST_CLUSTER_REPLICA_PORTS='$(cat "$data/cluster/replicas")'"
      echo "VELMO_TEST_SLOT_CLUSTER_HOST='127.0.0.1'"
      echo "VELMO_TEST_SLOT_CLUSTER_PORTS='$(cat "$data/slot-cluster/masters")'"
      echo "VELMO_TEST_VALKEY_SLOT_CLUSTER_HOST='127.0.0.1'"
      echo "VELMO_TEST_VALKEY_SLOT_CLUSTER_PORTS='$(cat "$data/valkey-slot-cluster/masters")'"
      echo "VELMO_TEST_SSH_HOST='127.0.0.1'"
      echo "VELMO_TEST_SSH_PORT='$ssh_port'"
      echo "VELMO_TEST_SSH_USER='$ssh_user'"
      echo "VELMO_TEST_SSH_PASSWORD='$ssh_password'"
      echo "VELMO_TEST_SSH_KEY_FILE='$data/ssh/client_ed25519_key'"
      echo "VELMO_TEST_SSH_RSA_KEY_FILE='$data/ssh/client_rsa_key'"
      echo "VELMO_TEST_SSH_HOST_KEY_FILE='$data/ssh/host_ed25519_key.pub'"
      echo "VELMO_TEST_SSH_KNOWN_HOSTS_FILE='$data/ssh/known_hosts'"
      echo "VELMO_TEST_SECRET_SERVICE_BUS='$keyring_bus'"
      echo "VELMO_TEST_TDS_HOST='127.0.0.1'"
      echo "VELMO_TEST_TDS_PORT='$tds_port'"
      echo "VELMO_TEST_TDS_TLS_PORT='$tds_tls_port'"
      echo "VELMO_TEST_TDS_FORCED_PORT='$tds_forced_port'"
      echo "VELMO_TEST_TDS_WRONG_HOST_PORT='$tds_wrong_host_port'"
      echo "VELMO_TEST_TDS_UNTRUSTED_PORT='$tds_untrusted_port'"
      echo "VELMO_TEST_TDS_EXPIRED_PORT='$tds_expired_port'"
      echo "VELMO_TEST_TDS_CA_FILE='$data/tls/ca.crt'"
      echo "VELMO_TEST_TDS_USER='$tds_user'"
      echo "VELMO_TEST_TDS_PASSWORD='$tds_password'"
      echo "VELMO_TEST_TDS_ACCESS_TOKEN='$tds_access_token'"
      echo "VELMO_TEST_TDS_DATABASE='$tds_database'"
      echo "VELMO_TEST_TDS_TEDIOUS_DIR='$root/.deps/tedious'"
      echo "VELMO_TEST_CLICKHOUSE_HOST='127.0.0.1'"
      echo "VELMO_TEST_CLICKHOUSE_PORT='$clickhouse_port'"
      echo "VELMO_TEST_CLICKHOUSE_TCP_PORT='$clickhouse_tcp_port'"
      echo "VELMO_TEST_CLICKHOUSE_HTTPS_PORT='$clickhouse_https_port'"
      echo "VELMO_TEST_CLICKHOUSE_CA_FILE='$data/tls/ca.crt'"
      echo "VELMO_TEST_CLICKHOUSE_USER='default'"
      echo "VELMO_TEST_CLICKHOUSE_PASSWORD='$clickhouse_password'"
      echo "VELMO_TEST_CLICKHOUSE_READER='$clickhouse_reader'"
      echo "VELMO_TEST_CLICKHOUSE_READER_PASSWORD='$clickhouse_reader_password'"
      echo "VELMO_TEST_CLICKHOUSE_DATABASE='$clickhouse_database'"
      echo "VELMO_TEST_CLICKHOUSE_SPACED_USER='velmo_spaced'"
      echo "VELMO_TEST_CLICKHOUSE_SPACED_PASSWORD='$clickhouse_spaced_password'"
      echo "VELMO_TEST_CLICKHOUSE_COLON_USER='velmo:colon'"
      echo "VELMO_TEST_CLICKHOUSE_COLON_PASSWORD='$clickhouse_colon_password'"
      echo "VELMO_TEST_MONGO_HOST='127.0.0.1'"
      echo "VELMO_TEST_MONGO_PORT='$mongo_port'"
      echo "VELMO_TEST_PG_PLAIN_PORT='$pg_plain_port'"
      echo "VELMO_TEST_REDIS_CLIENT_CERT_PORT='$redis_client_cert_port'"
      echo "VELMO_TEST_VALKEY_CLIENT_CERT_PORT='$valkey_client_cert_port'"
      echo "VELMO_TEST_REDIS_SCRIPT_PORT='$redis_script_port'"
      echo "VELMO_TEST_VALKEY_SCRIPT_PORT='$valkey_script_port'"
      echo "VELMO_TEST_PG_EXPIRED_PORT='$pg_expired_port'"
      echo "VELMO_TEST_MARIADB_PLAIN_PORT='$mariadb_plain_port'"
      echo "VELMO_TEST_MARIADB_EXPIRED_PORT='$mariadb_expired_port'"
    } >"$tmp"
  )
  mv -f "$tmp" "$env_file"
}

start_servers() {
  stop_servers

  data=$(mktemp -d "${data_prefix}XXXXXXXX")
  chmod 755 "$data"
  echo "$data" >"$data_record"
  # Anything that fails from here on leaves nothing running.
  started=0
  trap '[ "$started" = 1 ] || stop_servers' EXIT

  read_taken_ports
  pick_port pg_port
  pick_port mariadb_port
  pick_port redis_port
  pick_port redis_tls_port
  pick_port sentinel_port
  pick_port sentinel_master_port
  pick_port sentinel_replica_port
  pick_port failover_port
  pick_port failover_master_port
  pick_port failover_replica_port
  pick_port valkey_port
  pick_port valkey_sentinel_port
  pick_port valkey_sentinel_master_port
  pick_port valkey_sentinel_replica_port
  cluster_ports=()
  local i p
  for i in 1 2 3 4 5 6; do
    pick_port p bus
    cluster_ports+=("$p")
  done
  valkey_cluster_ports=()
  for i in 1 2 3 4 5 6; do
    pick_port p bus
    valkey_cluster_ports+=("$p")
  done
  slot_cluster_ports=()
  valkey_slot_cluster_ports=()
  for i in 1 2 3; do
    pick_port p bus
    slot_cluster_ports+=("$p")
    pick_port p bus
    valkey_slot_cluster_ports+=("$p")
  done
  pick_port ssh_port
  pick_port tds_port
  pick_port tds_tls_port
  pick_port tds_forced_port
  pick_port tds_wrong_host_port
  pick_port tds_untrusted_port
  pick_port tds_expired_port
  pick_port clickhouse_port
  pick_port clickhouse_tcp_port
  pick_port clickhouse_https_port
  pick_port mongo_port
  pick_port pg_plain_port
  pick_port redis_client_cert_port
  pick_port valkey_client_cert_port
  pick_port redis_script_port
  pick_port valkey_script_port
  pick_port pg_expired_port
  pick_port mariadb_plain_port
  pick_port mariadb_expired_port

  pg_user=velmo pg_database=velmo_test pg_password=$(new_password)
  mariadb_user=velmo mariadb_password=$(new_password)
  mariadb_ed25519_user=velmo_ed25519 mariadb_ed25519_password=$(new_password)
  mariadb_tls_user=velmo_tls mariadb_tls_password=$(new_password)
  mariadb_x509_user=velmo_x509 mariadb_x509_password=$(new_password)
  mariadb_narrow_user=velmo_narrow mariadb_narrow_password=$(new_password)
  mariadb_database=velmo_test
  redis_password=$(new_password) redis_acl_user=velmo_acl redis_acl_password=$(new_password)
  sentinel_master_password=$(new_password) sentinel_password=$(new_password)
  valkey_password=$(new_password) valkey_acl_password=$(new_password)
  ssh_user=velmo_ssh_$(openssl rand -hex 4) ssh_password=$(new_password)
  keyring_bus="unix:path=$data/keyring/bus" keyring_password=$(new_password)
  tds_user=velmo tds_database=velmo tds_password=$(new_password) tds_access_token=$(new_password)
  clickhouse_password=$(new_password) clickhouse_reader=velmo_reader
  clickhouse_reader_password=$(new_password) clickhouse_database=velmo_test
  # Blanks at both ends and a colon: what a header would trim or split, Basic credentials keep.
  clickhouse_spaced_password=" $(new_password):x "
  clickhouse_colon_password=$(new_password)

  make_certificate

  # The servers come up side by side; each job prints its own line or its log tail.
  local jobs=() names=(postgres mariadb redis sentinel failover valkey valkey_sentinel cluster valkey_cluster slot_cluster valkey_slot_cluster ssh keyring tds clickhouse mongo plain_postgres expired_postgres plain_mariadb expired_mariadb client_cert_tls script_servers) name failed=0
  for name in "${names[@]}"; do
    "start_$name" &
    jobs+=($!)
  done
  for i in "${!jobs[@]}"; do
    wait "${jobs[$i]}" || failed=1
  done
  [ "$failed" = 0 ] || die "some servers did not start; stopping the others"

  write_env_file
  started=1
  log "environment written to $env_file"
}

case "${1:-}" in
  start) start_servers ;;
  stop) stop_servers && log "stopped" ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac

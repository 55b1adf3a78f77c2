#!/usr/bin/env bash
# Hosts a dupe database: a MariaDB server of its own (mariadbd) on a data folder, holding the
# database "divadevira" and the account "zembra", which may only read it.
#
#   scripts/dupe-db.sh start [--fresh] [--port N] [--bind ADDRESS] [--password-file FILE]
#                            [--statement-time SECONDS] [--max-connections N]
#                            [--no-search-index] DIR
#   scripts/dupe-db.sh stop [--discard] DIR
#   scripts/dupe-db.sh status DIR
#
# start  Makes DIR a data folder when it is none yet; the data stays there for the next start.
#        Starts the server with the unix socket DIR/mysqld.sock and TCP on ADDRESS (default
#        127.0.0.1) and port N (default: the port of the last start, else a free port),
#        creates the database, its tables and the account zembra, and writes DIR/server.env
#        (PORT, SOCKET, PID, BIND). The account's password is the first line of FILE; without
#        --password-file it is the first line of DIR/zembra.password, which is made with a
#        random password when missing. A statement of the account may run SECONDS (default
#        30), and it may hold N connections at once (default 20).
#        --fresh first stops a server still running on DIR and removes the old data.
#        The server loads the Mroonga engine (Debian's mariadb-plugin-mroonga) for the search
#        index that the import tool builds; --no-search-index starts it without, as a plain
#        MariaDB, whose searches scan the table (same results, slower on big tables).
# stop   Stops the server of DIR; --discard then removes DIR (a throwaway database).
# status Prints "running on ADDRESS:PORT" and exits 0 when the server of DIR answers, else
#        prints "not running" and exits 1.
#
# The administrator account is the login user through the socket (root when run as root).
set -euo pipefail
# Nothing the kit makes is writable for others, whatever umask it was started with.
umask 077

root=$(cd "$(dirname "$0")/.." && pwd)
schema="$root/tools/dupe/schema.sql"
mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)

die() {
    echo "dupe-db: $*" >&2
    exit 1
}

usage() {
    sed -n '5,9p' "$0" | sed 's/^# *//' >&2
    exit 2
}

admin_user() {
    id -un
}

# mariadb or mariadb-admin through the socket of DIR as the administrator.
client() {
    local program=$1 dir=$2
    shift 2
    "$program" --no-defaults --socket="$dir/mysqld.sock" --user="$(admin_user)" "$@"
}

server_pid() {
    local dir=$1 pid
    [ -s "$dir/mysqld.pid" ] || return 1
    pid=$(cat "$dir/mysqld.pid")
    [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

answers() {
    client mariadb-admin "$1" --connect-timeout=2 ping >/dev/null 2>&1
}

# A text as a quoted SQL string literal.
sql_literal() {
    local text=${1//\\/\\\\}
    text=${text//\'/\\\'}
    printf "'%s'" "$text"
}

initialise() {
    local dir=$1
    local user_args=()
    [ "$(id -u)" -eq 0 ] && user_args=(--user=root)
    # Its bootstrap server keeps temporary files too: in the folder's own tmp/, as the server
    # does. A first failure is tried once more on a clean data folder, as a loaded machine can
    # make the bootstrap give up; the second failure's log is shown.
    mkdir -p "$dir/tmp"
    local attempt
    for attempt in 1 2; do
        rm -rf "$dir/data"
        if mariadb-install-db --no-defaults --datadir="$dir/data" "${user_args[@]}" \
            --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve \
            --tmpdir="$dir/tmp" >"$dir/install.log" 2>&1; then
            return 0
        fi
    done
    tail -n 20 "$dir/install.log" >&2
    die "cannot make a data folder in $dir (see $dir/install.log)"
}

# Starts the server on port; 0 when it answers, 1 when the port was taken, else dies.
launch() {
    local dir=$1 port=$2 bind=$3
    local user_args=()
    [ "$(id -u)" -eq 0 ] && user_args=(--user=root)
    rm -f "$dir/mysqld.pid"
    : >"$dir/error.log"
    # Temporary tables of its own: /tmp is shared with everyone and cleaned by others.
    mkdir -p "$dir/tmp"
    # A session of its own and no inherited output, so that whoever started the script (a
    # test runner waiting for its output) is not held up by the server. Read-only for all
    # but the administrator: otherwise any holder of the shared read account could change
    # its password, which needs no privilege.
    setsid "$mariadbd" --no-defaults --datadir="$dir/data" --socket="$dir/mysqld.sock" \
        --port="$port" --bind-address="$bind" --pid-file="$dir/mysqld.pid" \
        --log-error="$dir/error.log" --tmpdir="$dir/tmp" --skip-name-resolve "${user_args[@]}" --read-only \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_uca1400_as_ci \
        "${search_index_args[@]}" </dev/null >/dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 600); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" 2>/dev/null || true
            grep -q "Address already in use" "$dir/error.log" && return 1
            die "the server did not start (see $dir/error.log)"
        fi
        answers "$dir" && return 0
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    die "the server did not answer within a minute (see $dir/error.log)"
}

# The engine of the search index, when installed and not declined.
search_index_args=()
mroonga_plugin=/usr/lib/mysql/plugin/ha_mroonga.so

random_port() {
    echo $((20000 + (RANDOM * 32768 + RANDOM) % 40000))
}

create_database() {
    local dir=$1 password=$2 statement_time=$3 max_connections=$4 literal
    literal=$(sql_literal "$password")
    {
        echo "CREATE DATABASE IF NOT EXISTS divadevira"
        echo "    CHARACTER SET utf8mb4 COLLATE utf8mb4_uca1400_as_ci;"
        echo "USE divadevira;"
        cat "$schema" "$root/tools/dupe/change-count.sql"
        for host in localhost %; do
            echo "CREATE USER IF NOT EXISTS 'zembra'@'$host' IDENTIFIED BY $literal;"
            echo "ALTER USER 'zembra'@'$host' IDENTIFIED BY $literal;"
            echo "REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'zembra'@'$host';"
            echo "GRANT SELECT ON divadevira.* TO 'zembra'@'$host';"
            echo "ALTER USER 'zembra'@'$host' WITH MAX_STATEMENT_TIME $statement_time"
            echo "    MAX_USER_CONNECTIONS $max_connections;"
        done
    } | client mariadb "$dir" --batch || die "cannot create the database and account"
}

start() {
    local fresh=0 port="" bind=127.0.0.1 password_file="" statement_time=30 max_connections=20
    while [ $# -gt 1 ]; do
        case "$1" in
            --fresh) fresh=1 ;;
            --port) port=$2; shift ;;
            --statement-time) statement_time=$2; shift ;;
            --max-connections) max_connections=$2; shift ;;
            --bind) bind=$2; shift ;;
            --password-file) password_file=$2; shift ;;
            --no-search-index) mroonga_plugin="" ;;
            *) usage ;;
        esac
        shift
    done
    [ $# -eq 1 ] || usage
    [ -z "$port" ] || [[ $port =~ ^[0-9]+$ && $port -ge 1 && $port -le 65535 ]] ||
        die "not a port: $port"
    [[ $statement_time =~ ^[0-9]+$ && $statement_time -ge 1 ]] ||
        die "not a number of seconds: $statement_time"
    [[ $max_connections =~ ^[0-9]+$ && $max_connections -ge 1 ]] ||
        die "not a number of connections: $max_connections"
    mkdir -p "$1"
    local dir
    dir=$(cd "$1" && pwd)
    # A unix socket path holds at most 107 bytes.
    [ ${#dir} -le 90 ] || die "the folder's path is too long for a socket: $dir"

    if [ $fresh -eq 1 ]; then
        stop_server "$dir"
        if [ -n "$(ls -A "$dir")" ] && [ ! -d "$dir/data" ] && [ ! -e "$dir/install.log" ]; then
            die "$dir holds files but no dupe database; not removing them"
        fi
        find "$dir" -mindepth 1 -delete
    elif server_pid "$dir" >/dev/null; then
        die "a server is already running on $dir"
    fi
    [ -d "$dir/data/mysql" ] || initialise "$dir"
    local search_index=none
    if [ -n "$mroonga_plugin" ] && [ -f "$mroonga_plugin" ]; then
        search_index_args=(--plugin-load-add=ha_mroonga.so)
        search_index=mroonga
    fi

    if [ -z "$password_file" ]; then
        password_file="$dir/zembra.password"
        if [ ! -s "$password_file" ]; then
            (umask 077 && head -c 18 /dev/urandom | base64 | tr '+/' '-_' >"$password_file")
        fi
    fi
    [ -r "$password_file" ] || die "cannot read $password_file"
    local password=""
    IFS= read -r password <"$password_file" || [ -n "$password" ] || die "$password_file is empty"

    # The port of the last start, so that the dupeServer setting stays right.
    local reused=0
    if [ -z "$port" ] && [ -s "$dir/last-port" ]; then
        port=$(cat "$dir/last-port")
        [[ $port =~ ^[0-9]+$ ]] || die "$dir/last-port holds no port"
        reused=1
    fi
    local tries=20
    if [ $reused -eq 1 ]; then
        launch "$dir" "$port" "$bind" ||
            die "port $port of the last start is taken; give another with --port"
    elif [ -n "$port" ]; then
        launch "$dir" "$port" "$bind" || die "port $port is taken"
    else
        until port=$(random_port) && launch "$dir" "$port" "$bind"; do
            tries=$((tries - 1))
            [ $tries -gt 0 ] || die "found no free port"
        done
    fi
    echo "$port" >"$dir/last-port"
    create_database "$dir" "$password" "$statement_time" "$max_connections"

    local pid
    pid=$(server_pid "$dir")
    printf 'PORT=%s\nSOCKET=%s\nPID=%s\nBIND=%s\nSEARCH_INDEX=%s\n' "$port" "$dir/mysqld.sock" \
        "$pid" "$bind" "$search_index" >"$dir/server.env"
    echo "dupe database running: $bind port $port, socket $dir/mysqld.sock, pid $pid"
    echo "account zembra, password in $password_file"
}

stop_server() {
    local dir=$1 pid
    pid=$(server_pid "$dir") || return 0
    kill -TERM "$pid"
    for _ in $(seq 600); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    echo "dupe-db: the server on $dir did not stop within a minute and was killed" >&2
}

stop() {
    local discard=0
    [ "${1:-}" = --discard ] && discard=1 && shift
    [ $# -eq 1 ] || usage
    [ -d "$1" ] || return 0
    stop_server "$1"
    rm -f "$1/server.env"
    if [ $discard -eq 1 ]; then
        rm -rf "$1"
    fi
}

status() {
    local dir=$1 port bind
    if [ -d "$dir" ] && [ -s "$dir/server.env" ] && answers "$dir"; then
        port=$(sed -n 's/^PORT=//p' "$dir/server.env")
        bind=$(sed -n 's/^BIND=//p' "$dir/server.env")
        echo "running on ${bind:-127.0.0.1}:$port"
        return 0
    fi
    echo "not running"
    return 1
}

command=${1:-}
shift || true
case "$command" in
    start) start "$@" ;;
    stop) stop "$@" ;;
    status) [ $# -eq 1 ] || usage; status "$@" ;;
    *) usage ;;
esac

#!/usr/bin/env bash
# Hosts a dupe database: a MariaDB server of its own (mariadbd) on a data folder, holding the
# database "divadevira" and the account "zembra", which may only read it.
#
#   scripts/dupe-db.sh start [--fresh] [--port N] [--bind ADDRESS] [--password-file FILE]
#                            [--statement-time SECONDS] [--max-connections N]
#                            [--buffer-pool SIZE] [--primary] [--replication-password-file FILE]
#                            [--max-lag SECONDS] [--no-search-index | --search-index] DIR
#   scripts/dupe-db.sh replica --from HOST:PORT --replication-password-file FILE [start's options] DIR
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
#        Every option but --fresh is kept for later starts of DIR (in DIR/start.options)
#        until it is given again.
#        --fresh first stops a server still running on DIR and removes the old data.
#        The server loads the Mroonga engine (Debian's mariadb-plugin-mroonga) for the search
#        index that the import tool builds; --no-search-index starts it without, as a plain
#        MariaDB, whose searches scan the table (same results, slower on big tables);
#        --search-index loads it again.
#        --buffer-pool SIZE (bytes, or with K, M or G) is the memory the server keeps table
#        and index pages in; default a quarter of the machine's memory, at most 2G. A
#        database of 20 million releases takes about 2G.
#        --primary (kept for later starts) makes the server one that replicas copy: it writes
#        a binary log (DIR/data/binlog.*, kept 7 days) and has the account zembra_repl, which
#        may read the log and the database; its password is the first line of the file given,
#        else of DIR/replication.password, made at random when missing. It writes the time
#        into the table DUPES_HEARTBEAT every few seconds; a replica whose copy of that time
#        is more than SECONDS old (--max-lag, default 10) does not answer searches, which
#        then go to the next server of the dupeServer setting.
# replica  Starts a server like start, which copies the primary at HOST:PORT (a kit server
#        started with --primary) with MariaDB's replication and is read-only: the first time
#        it loads the primary's data (mariadb-dump as zembra_repl, whose password FILE holds:
#        a copy of the primary's replication.password), then follows its binary log from that
#        point (GTID). Give the primary's zembra.password with --password-file, so that one
#        dupePassword setting is right for every server.
# stop   Stops the server of DIR; --discard then removes DIR (a throwaway database).
# status Prints "running on ADDRESS:PORT" and exits 0 when the server of DIR answers, else
#        prints "not running" and exits 1.
# stop and status refuse a DIR that holds no dupe database (exit 1).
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
    echo "dupe-db: ${1:-wrong command line} (see $0 --help)" >&2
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

# The pid of the server running on DIR. A killed server leaves its pid file behind, and its
# process may stay a zombie until its parent reaps it, or the number may belong to another
# process by now: only a live mariadbd on this data folder counts.
server_pid() {
    local dir=$1 pid state
    [ -s "$dir/mysqld.pid" ] || return 1
    pid=$(cat "$dir/mysqld.pid")
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$pid/status" 2>/dev/null) ||
        return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ] || return 1
    local datadir
    datadir=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | sed -n 's/^--datadir=//p')
    [ -n "$datadir" ] && [ "$(realpath -m -- "$datadir")" = "$(realpath -m -- "$dir/data")" ] ||
        return 1
    echo "$pid"
}

# Whether DIR holds a dupe database of the kit (a data folder made by start).
is_kit_folder() {
    [ -d "$1/data/mysql" ] || [ -e "$1/install.log" ]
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

# A quarter of the machine's memory, at most 2 GiB: a desktop's share, enough for 20 million
# releases.
default_buffer_pool() {
    local kib
    kib=$(sed -n 's/^MemTotal: *\([0-9]*\) kB$/\1/p' /proc/meminfo 2>/dev/null)
    [[ $kib =~ ^[0-9]+$ ]] || kib=$((4 * 1024 * 1024))
    local bytes=$((kib * 1024 / 4)) cap=$((2 * 1024 * 1024 * 1024))
    [ $bytes -le $cap ] || bytes=$cap
    echo $((bytes / 1048576))M
}

# The server's part in replication: none, a primary's binary log, or a replica's relay log.
replication_args=()

# Starts the server on port; 0 when it answers, 1 when the port was taken, else dies.
launch() {
    local dir=$1 port=$2 bind=$3 buffer_pool=$4
    local user_args=()
    [ "$(id -u)" -eq 0 ] && user_args=(--user=root)
    # A killed server leaves its pid file and the lock of its socket; the server would take a
    # zombie's number in the lock for a live server.
    rm -f "$dir/mysqld.pid" "$dir/mysqld.sock.lock"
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
        --innodb-buffer-pool-size="$buffer_pool" \
        --innodb-log-file-size=512M --innodb-sort-buffer-size=64M \
        "${replication_args[@]}" "${search_index_args[@]}" </dev/null >/dev/null 2>&1 &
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

# The statements that make (or reset) the read account zembra.
account_statements() {
    local password=$1 statement_time=$2 max_connections=$3 literal
    literal=$(sql_literal "$password")
    for host in localhost %; do
        echo "CREATE USER IF NOT EXISTS 'zembra'@'$host' IDENTIFIED BY $literal;"
        echo "ALTER USER 'zembra'@'$host' IDENTIFIED BY $literal;"
        echo "REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'zembra'@'$host';"
        echo "GRANT SELECT ON divadevira.* TO 'zembra'@'$host';"
        echo "ALTER USER 'zembra'@'$host' WITH MAX_STATEMENT_TIME $statement_time"
        echo "    MAX_USER_CONNECTIONS $max_connections;"
    done
}

create_database() {
    local dir=$1 password=$2 statement_time=$3 max_connections=$4
    {
        echo "CREATE DATABASE IF NOT EXISTS divadevira"
        echo "    CHARACTER SET utf8mb4 COLLATE utf8mb4_uca1400_as_ci;"
        echo "USE divadevira;"
        cat "$schema" "$root/tools/dupe/change-count.sql"
        # Accounts are each server's own: they do not go to replicas.
        echo "SET SESSION sql_log_bin = 0;"
        account_statements "$password" "$statement_time" "$max_connections"
    } | client mariadb "$dir" --batch || die "cannot create the database and account"
}

# Every few seconds the primary writes its server id, the time and the lag it allows into
# DUPES_HEARTBEAT, which replication copies to every replica. A replica's copy of that time
# tells the read account how current its data is, with no right to see the replication itself.
start_heartbeat() {
    local dir=$1 max_lag=$2
    local interval=$(((max_lag + 4) / 5))
    local beat="REPLACE INTO divadevira.DUPES_HEARTBEAT VALUES (1, @@server_id, UTC_TIMESTAMP(6), $max_lag)"
    {
        echo "CREATE TABLE IF NOT EXISTS divadevira.DUPES_HEARTBEAT ("
        echo "    ID TINYINT NOT NULL PRIMARY KEY, SERVER_ID INT UNSIGNED NOT NULL,"
        echo "    BEAT DATETIME(6) NOT NULL, LAG_LIMIT INT UNSIGNED NOT NULL) ENGINE = InnoDB;"
        echo "$beat;"
        # The event itself is the primary's alone; its writes go to the replicas.
        echo "SET SESSION sql_log_bin = 0;"
        echo "CREATE OR REPLACE EVENT divadevira.DUPES_HEARTBEAT_EVENT"
        echo "    ON SCHEDULE EVERY $interval SECOND DO $beat;"
    } | client mariadb "$dir" --batch || die "cannot start the heartbeat"
}

# A replica's own read account; the database comes from the primary.
create_replica_account() {
    local dir=$1 password=$2 statement_time=$3 max_connections=$4
    account_statements "$password" "$statement_time" "$max_connections" |
        client mariadb "$dir" --batch || die "cannot create the account"
}

# The account replicas copy a primary with: the binary log, and the data for the first copy
# (mariadb-dump --single-transaction --master-data needs RELOAD; the triggers go along).
create_replication_account() {
    local dir=$1 password=$2 literal
    literal=$(sql_literal "$password")
    {
        echo "SET SESSION sql_log_bin = 0;"
        echo "CREATE USER IF NOT EXISTS 'zembra_repl'@'%' IDENTIFIED BY $literal;"
        echo "ALTER USER 'zembra_repl'@'%' IDENTIFIED BY $literal;"
        echo "REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'zembra_repl'@'%';"
        echo "GRANT REPLICATION SLAVE, BINLOG MONITOR, RELOAD ON *.* TO 'zembra_repl'@'%';"
        echo "GRANT SELECT, SHOW VIEW, TRIGGER ON divadevira.* TO 'zembra_repl'@'%';"
    } | client mariadb "$dir" --batch || die "cannot create the replication account"
}

# The first line of a password file, made at random when it is the default one and missing.
read_password() {
    local file=$1 default=$2 password=""
    if [ "$file" = "$default" ] && [ ! -s "$file" ]; then
        (umask 077 && head -c 18 /dev/urandom | base64 | tr '+/' '-_' >"$file")
    fi
    [ -r "$file" ] || die "cannot read $file"
    IFS= read -r password <"$file" || [ -n "$password" ] || die "$file is empty"
    printf '%s' "$password"
}

# HOST and PORT of "HOST:PORT" or "[IPv6]:PORT", one a line.
split_address() {
    local text=$1 host port
    if [[ $text =~ ^\[([^]]+)\]:([0-9]+)$ ]]; then
        host=${BASH_REMATCH[1]} port=${BASH_REMATCH[2]}
    elif [[ $text =~ ^([^:]+):([0-9]+)$ ]]; then
        host=${BASH_REMATCH[1]} port=${BASH_REMATCH[2]}
    else
        die "not HOST:PORT: $text"
    fi
    [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || die "not a port: $port"
    printf '%s\n%s\n' "$host" "$port"
}

# A value for an option file, quoted.
option_value() {
    local text=${1//\\/\\\\}
    printf '"%s"' "${text//\"/\\\"}"
}

# The first copy of the primary's data, then replication from the point of that copy.
follow_primary() {
    local dir=$1 host=$2 port=$3 password=$4
    local options="$dir/tmp/primary.cnf"
    # The password goes to the dump through a file only its owner reads, not the command line.
    printf '[client]\nhost=%s\nport=%s\nuser=zembra_repl\npassword=%s\nprotocol=tcp\n' \
        "$(option_value "$host")" "$port" "$(option_value "$password")" >"$options"
    echo "copying the primary's data from $host:$port..."
    if ! mariadb-dump --defaults-file="$options" --single-transaction --gtid --master-data=1 \
        --databases divadevira 2>"$dir/tmp/dump.log" | client mariadb "$dir" --batch; then
        rm -f "$options"
        cat "$dir/tmp/dump.log" >&2
        die "cannot copy the primary's data from $host:$port"
    fi
    rm -f "$options"
    {
        echo "CHANGE MASTER TO MASTER_HOST = $(sql_literal "$host"), MASTER_PORT = $port,"
        echo "    MASTER_USER = 'zembra_repl', MASTER_PASSWORD = $(sql_literal "$password"),"
        echo "    MASTER_USE_GTID = slave_pos, MASTER_CONNECT_RETRY = 10;"
        echo "START SLAVE;"
    } | client mariadb "$dir" --batch || die "cannot start the replication"
    echo "$host:$port" >"$dir/replica-of"
}

# Waits until the replica reads the primary's log and applies it; dies with its error if not.
check_replication() {
    local dir=$1 status io sql
    for _ in $(seq 300); do
        status=$(client mariadb "$dir" --batch -e "SHOW SLAVE STATUS\G") || status=""
        io=$(sed -n 's/^ *Slave_IO_Running: //p' <<<"$status")
        sql=$(sed -n 's/^ *Slave_SQL_Running: //p' <<<"$status")
        [ "$io" = Yes ] && [ "$sql" = Yes ] && return 0
        [ "$sql" = No ] && break
        sleep 0.1
    done
    sed -n 's/^ *\(Last_IO_Error\|Last_SQL_Error\): \(..*\)$/\1: \2/p' <<<"$status" >&2
    die "the replica does not follow its primary (see above and $dir/error.log)"
}

# The options a start keeps for the next ones, one "name=value" a line in DIR/start.options.
kept_options=(bind password_file statement_time max_connections buffer_pool
    replication_password_file search_index max_lag)

# Sets every kept option not given on this command line (still empty) from DIR/start.options.
read_kept_options() {
    local file=$1/start.options line name value
    [ -f "$file" ] || return 0
    while IFS= read -r line; do
        name=${line%%=*} value=${line#*=}
        case " ${kept_options[*]} " in
            *" $name "*) [ -n "${!name}" ] || printf -v "$name" '%s' "$value" ;;
        esac
    done <"$file"
}

# The kept options given on this command line or at an earlier start, as that file holds them.
kept_options_text() {
    local name
    for name in "${kept_options[@]}"; do
        [ -z "${!name}" ] || printf '%s=%s\n' "$name" "${!name}"
    done
}

# An option's file as an absolute path, so that a later start from elsewhere finds it.
absolute_file() {
    [ -z "$1" ] || realpath -m -- "$1"
}

start() {
    local fresh=0 port="" role=standalone primary_address=""
    # Empty: not given; later filled from the last start, then from the defaults.
    local bind="" password_file="" statement_time="" max_connections="" buffer_pool=""
    local replication_password_file="" search_index="" max_lag=""
    while [ $# -gt 1 ]; do
        case "$1" in
            --fresh) fresh=1 ;;
            --as-replica) role=replica ;;
            --primary) [ $role = replica ] && usage; role=primary ;;
            --from) [ $role = replica ] || usage; primary_address=$2; shift ;;
            --replication-password-file) replication_password_file=$(absolute_file "$2"); shift ;;
            --buffer-pool) buffer_pool=$2; shift ;;
            --port) port=$2; shift ;;
            --statement-time) statement_time=$2; shift ;;
            --max-connections) max_connections=$2; shift ;;
            --max-lag) max_lag=$2; shift ;;
            --bind) bind=$2; shift ;;
            --password-file) password_file=$(absolute_file "$2"); shift ;;
            --no-search-index) search_index=no ;;
            --search-index) search_index=yes ;;
            *) usage "unknown option \"$1\"" ;;
        esac
        shift
    done
    [ $# -eq 1 ] || usage
    # A fresh start forgets the options of earlier ones along with the data.
    [ $fresh -eq 1 ] || [ ! -d "$1" ] || read_kept_options "$1"
    local kept_text
    kept_text=$(kept_options_text)
    : "${bind:=127.0.0.1}" "${statement_time:=30}" "${max_connections:=20}" "${max_lag:=10}"
    : "${search_index:=yes}"
    [ "$search_index" = yes ] || mroonga_plugin=""
    [ -z "$port" ] || [[ $port =~ ^[0-9]+$ && $port -ge 1 && $port -le 65535 ]] ||
        die "not a port: $port"
    [[ $statement_time =~ ^[0-9]+$ && $statement_time -ge 1 ]] ||
        die "not a number of seconds: $statement_time"
    [[ $max_connections =~ ^[0-9]+$ && $max_connections -ge 1 ]] ||
        die "not a number of connections: $max_connections"
    [[ $max_lag =~ ^[0-9]+$ && $max_lag -ge 1 && $max_lag -le 86400 ]] ||
        die "not a number of seconds from 1 to 86400: $max_lag"
    if [ $role = replica ]; then
        [ -n "$primary_address" ] || die "replica: give the primary with --from HOST:PORT"
        [ -n "$replication_password_file" ] ||
            die "replica: give --replication-password-file (the primary's replication.password)"
        local primary_host primary_port
        { read -r primary_host && read -r primary_port; } < <(split_address "$primary_address")
        [ -n "$primary_port" ] || exit 1
    fi
    [ -n "$buffer_pool" ] || buffer_pool=$(default_buffer_pool)
    [[ $buffer_pool =~ ^[1-9][0-9]*[KMG]?$ ]] ||
        die "not a size (bytes, or a number with K, M or G): $buffer_pool"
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
    local index_engine=none
    if [ -n "$mroonga_plugin" ] && [ -f "$mroonga_plugin" ]; then
        search_index_args=(--plugin-load-add=ha_mroonga.so)
        index_engine=mroonga
    fi
    if [ -e "$dir/replica-of" ] && [ $role != replica ]; then
        die "$dir is a replica of $(cat "$dir/replica-of"); start it with replica"
    elif [ $role = replica ] && [ -e "$dir/primary" ]; then
        die "$dir is a primary; it cannot become a replica"
    elif [ $role = replica ] && [ -e "$dir/replica-of" ] &&
        [ "$(cat "$dir/replica-of")" != "$primary_host:$primary_port" ]; then
        die "$dir is a replica of $(cat "$dir/replica-of"), not of $primary_host:$primary_port"
    fi
    [ -e "$dir/primary" ] && role=primary
    case $role in
        primary)
            touch "$dir/primary"
            replication_args=(--log-bin="$dir/data/binlog" --server-id=1
                --binlog-expire-logs-seconds=604800 --event-scheduler=ON)
            ;;
        replica)
            # An id of its own among the primary and its replicas, kept for later starts.
            [ -s "$dir/server-id" ] || echo $(((RANDOM << 15 | RANDOM) + 2)) >"$dir/server-id"
            replication_args=(--server-id="$(cat "$dir/server-id")"
                --relay-log="$dir/data/relay-bin")
            ;;
    esac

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
        launch "$dir" "$port" "$bind" "$buffer_pool" ||
            die "port $port of the last start is taken; give another with --port"
    elif [ -n "$port" ]; then
        launch "$dir" "$port" "$bind" "$buffer_pool" || die "port $port is taken"
    else
        until port=$(random_port) && launch "$dir" "$port" "$bind" "$buffer_pool"; do
            tries=$((tries - 1))
            [ $tries -gt 0 ] || die "found no free port"
        done
    fi
    echo "$port" >"$dir/last-port"
    [ -z "$kept_text" ] || printf '%s\n' "$kept_text" >"$dir/start.options"
    if [ $role = replica ]; then
        local replication_password
        replication_password=$(read_password "$replication_password_file" "")
        create_replica_account "$dir" "$password" "$statement_time" "$max_connections"
        if [ ! -e "$dir/replica-of" ]; then
            follow_primary "$dir" "$primary_host" "$primary_port" "$replication_password"
        fi
        check_replication "$dir"
    else
        create_database "$dir" "$password" "$statement_time" "$max_connections"
    fi
    [ $role != primary ] || start_heartbeat "$dir" "$max_lag"
    if [ $role = primary ]; then
        [ -n "$replication_password_file" ] || replication_password_file="$dir/replication.password"
        create_replication_account "$dir" \
            "$(read_password "$replication_password_file" "$dir/replication.password")"
    fi

    local pid
    pid=$(server_pid "$dir")
    printf 'PORT=%s\nSOCKET=%s\nPID=%s\nBIND=%s\nSEARCH_INDEX=%s\n' "$port" "$dir/mysqld.sock" \
        "$pid" "$bind" "$index_engine" >"$dir/server.env"
    echo "dupe database running: $bind port $port, socket $dir/mysqld.sock, pid $pid"
    echo "account zembra, password in $password_file"
    [ $role != primary ] || echo "replicas copy it as zembra_repl, password in $replication_password_file"
    [ $role != replica ] || echo "replica of $(cat "$dir/replica-of")"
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
    is_kit_folder "$1" || die "$1 is not a folder of a dupe database"
    stop_server "$1"
    rm -f "$1/server.env"
    if [ $discard -eq 1 ]; then
        rm -rf "$1"
    fi
}

status() {
    local dir=$1 port bind
    is_kit_folder "$dir" || die "$dir is not a folder of a dupe database"
    if [ -s "$dir/server.env" ] && answers "$dir"; then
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
    replica) start --as-replica "$@" ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' ;;
    stop) stop "$@" ;;
    status) [ $# -eq 1 ] || usage; status "$@" ;;
    "") usage "no command: start, replica, stop or status" ;;
    *) usage "unknown command \"$command\"" ;;
esac

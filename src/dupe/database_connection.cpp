#include "dupe/database_connection.h"

#include <errmsg.h>
#include <mysql.h>
#include <poll.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace zembra {

// LOAD DATA LOCAL: the server names a file, and the client library would open it. The
// handlers below never open one; they give what the connection's source makes, or fail.
struct LocalDataState {
    // Not owned; set only while loadLocalData() runs, so a local-file request from any other
    // statement finds null and is refused.
    LocalDataSource* source = nullptr;
    // An exception caught in localDataRead(), kept until loadLocalData() throws it again.
    std::exception_ptr failure;
    std::string message;
};

namespace {

// mysql_library_init is not thread-safe, and mysql_init calls it when nobody did before.
void initClientLibrary() {
    static std::once_flag once;
    // An exception leaves the flag unset, so the next connection tries the initialisation again.
    std::call_once(once, [] {
        if (mysql_library_init(0, nullptr, nullptr) != 0) {
            throw std::runtime_error("the database client library cannot be initialised");
        }
    });
}

int localDataInit(void** state, const char*, void* userData) {
    auto* data = static_cast<LocalDataState*>(userData);
    *state = data;
    if (data->source == nullptr) {
        data->message = "the server asked for a local file; none is sent";
        return 1;
    }
    return 0;
}

int localDataRead(void* state, char* buffer, unsigned int size) {
    auto* data = static_cast<LocalDataState*>(state);
    // An exception must not unwind through the C library's frames. It is parked in the state, and
    // -1 makes the library fail the statement.
    try {
        return static_cast<int>(data->source->read(buffer, size));
    } catch (...) {
        data->failure = std::current_exception();
        data->message = "the import's data could not be made";
        return -1;
    }
}

// Nothing to release: the state belongs to the connection and serves its later loads as well.
void localDataEnd(void*) {}

int localDataError(void* state, char* message, unsigned int size) {
    const auto* data = static_cast<LocalDataState*>(state);
    std::snprintf(message, size, "%s", data->message.c_str());
    return 2000;  // CR_UNKNOWN_ERROR
}

}  // namespace

std::optional<unsigned> parsePort(std::string_view text) {
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first character that does not fit, so the end is compared as well:
    // "3306x" parses as 3306 but leaves the x and gives none. "70000" fits an unsigned and is
    // caught by the range check.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port == 0 ||
        port > 65535) {
        return std::nullopt;
    }
    return port;
}

// Text that does not parse as host and port is kept whole as the host, with port 0. "[::1]:3307"
// gives "::1" and 3307; "db:0" stays "db:0", since parsePort() refuses 0.
ServerAddress parseServerAddress(std::string_view text) {
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close != std::string_view::npos) {
            const std::string_view rest = text.substr(close + 1);
            if (rest.empty()) {
                return {std::string(text.substr(1, close - 1)), 0};
            }
            if (rest.starts_with(':')) {
                if (auto port = parsePort(rest.substr(1))) {
                    return {std::string(text.substr(1, close - 1)), *port};
                }
            }
        }
        return {std::string(text), 0};
    }
    const size_t colon = text.find(':');
    // More than one colon: a bare IPv6 address.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
        return {std::string(text), 0};
    }
    if (auto port = parsePort(text.substr(colon + 1))) {
        return {std::string(text.substr(0, colon)), *port};
    }
    return {std::string(text), 0};
}

std::vector<std::string> splitServerList(std::string_view text) {
    std::vector<std::string> servers;
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (true) {
        const size_t comma = text.find(',');
        // Without a comma the count is npos, which takes all the remaining text. "a, ,b" gives "a"
        // and "b": the middle piece is empty once trimmed.
        std::string_view server = text.substr(0, comma);
        while (!server.empty() && isBlank(server.front())) {
            server.remove_prefix(1);
        }
        while (!server.empty() && isBlank(server.back())) {
            server.remove_suffix(1);
        }
        if (!server.empty()) {
            servers.emplace_back(server);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    // The list is never empty, so connectionOptions() can take front() unchecked.
    if (servers.empty()) {
        servers.emplace_back();
    }
    return servers;
}

ResultSet::ResultSet(st_mysql_res* result) : result_(result) {}

ResultSet::~ResultSet() {
    if (result_ != nullptr) {
        mysql_free_result(result_);
    }
}

ResultSet::ResultSet(ResultSet&& other) noexcept : result_(other.result_) {
    // Leaves the source without a result, so that only one destructor frees it.
    other.result_ = nullptr;
}

uint64_t ResultSet::rowCount() const {
    return mysql_num_rows(result_);
}

// When no row is left, row keeps its former contents. Passing the same row again reuses its
// strings.
bool ResultSet::fetchRow(Row& row) {
    MYSQL_ROW values = mysql_fetch_row(result_);
    if (values == nullptr) {
        return false;
    }
    const unsigned columns = mysql_num_fields(result_);
    // The lengths belong to the row just fetched, so they are read after it. They are needed
    // because a value may hold zero bytes, where a plain C string would end.
    const unsigned long* lengths = mysql_fetch_lengths(result_);
    row.resize(columns);
    for (unsigned i = 0; i < columns; ++i) {
        if (values[i] == nullptr) {
            row[i].reset();
        } else if (row[i]) {
            row[i]->assign(values[i], lengths[i]);  // keeps the text's storage
        } else {
            row[i].emplace(values[i], lengths[i]);
        }
    }
    return true;
}

DatabaseConnection::DatabaseConnection() {
    initClientLibrary();
    mysql_ = mysql_init(nullptr);
    if (mysql_ == nullptr) {
        throw std::bad_alloc();
    }
}

DatabaseConnection::~DatabaseConnection() {
    mysql_close(mysql_);
}

void DatabaseConnection::renewHandle() {
    mysql_close(mysql_);
    mysql_ = mysql_init(nullptr);
    if (mysql_ == nullptr) {
        throw std::bad_alloc();
    }
    localDataState_.reset();
}

bool DatabaseConnection::open(const ConnectionOptions& options, int stopDescriptor) {
    if (open_) {
        throw std::logic_error("the connection is open already");
    }
    if (attempted_) {
        // A handle whose connection failed starts afresh, options and all.
        renewHandle();
    }
    attempted_ = true;
    const unsigned protocol = options.socket.empty() ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_SOCKET;
    mysql_optionsv(mysql_, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &options.connectTimeoutSeconds);
    mysql_optionsv(mysql_, MYSQL_OPT_READ_TIMEOUT, &options.readTimeoutSeconds);
    mysql_optionsv(mysql_, MYSQL_OPT_WRITE_TIMEOUT, &options.writeTimeoutSeconds);
    mysql_optionsv(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Statements never read files of this machine on the server's behalf; with
    // localDataStreams the handlers below send only data that loadLocalData() is given.
    const unsigned localInfile = options.localDataStreams ? 1 : 0;
    mysql_optionsv(mysql_, MYSQL_OPT_LOCAL_INFILE, &localInfile);
    if (options.localDataStreams) {
        localDataState_ = std::make_unique<LocalDataState>();
        mysql_set_local_infile_handler(mysql_, localDataInit, localDataRead, localDataEnd,
                                       localDataError, localDataState_.get());
    }

    auto textOrNull = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
    const unsigned long flags = options.multiStatements ? CLIENT_MULTI_STATEMENTS : 0;
    ownFailure_.clear();
    if (stopDescriptor < 0) {
        open_ = mysql_real_connect(mysql_, textOrNull(options.host), textOrNull(options.user),
                                   options.password.c_str(), textOrNull(options.database),
                                   options.port, textOrNull(options.socket), flags) != nullptr;
        return open_;
    }
    // The client library's non-blocking connect, so that the wait can watch the stop
    // descriptor too. Later calls on the connection block as usual.
    mysql_options(mysql_, MYSQL_OPT_NONBLOCK, nullptr);
    MYSQL* connected = nullptr;
    int waitFor = mysql_real_connect_start(&connected, mysql_, textOrNull(options.host),
                                           textOrNull(options.user), options.password.c_str(),
                                           textOrNull(options.database), options.port,
                                           textOrNull(options.socket), flags);
    while (waitFor != 0) {
        pollfd watched[2] = {{mysql_get_socket(mysql_), 0, 0}, {stopDescriptor, POLLIN, 0}};
        if (waitFor & MYSQL_WAIT_READ) {
            watched[0].events |= POLLIN;
        }
        if (waitFor & MYSQL_WAIT_WRITE) {
            watched[0].events |= POLLOUT;
        }
        if (waitFor & MYSQL_WAIT_EXCEPT) {
            watched[0].events |= POLLPRI;
        }
        const int timeout = waitFor & MYSQL_WAIT_TIMEOUT
                                ? static_cast<int>(mysql_get_timeout_value_ms(mysql_))
                                : -1;
        const int ready = ::poll(watched, 2, timeout);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (watched[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            const int pollError = ready < 0 ? errno : 0;
            // A handle halfway through its connect is closed and made afresh.
            renewHandle();
            ownFailure_ = pollError == 0 ? std::string(kStoppedText)
                                         : std::string("waiting for the server failed: ") +
                                               std::strerror(pollError);
            return false;
        }
        int happened = 0;
        if (ready == 0) {
            happened = MYSQL_WAIT_TIMEOUT;
        } else {
            if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                happened |= MYSQL_WAIT_READ;
            }
            if (watched[0].revents & (POLLOUT | POLLERR)) {
                happened |= MYSQL_WAIT_WRITE;
            }
            if (watched[0].revents & POLLPRI) {
                happened |= MYSQL_WAIT_EXCEPT;
            }
        }
        waitFor = mysql_real_connect_cont(&connected, mysql_, happened);
    }
    open_ = connected != nullptr;
    return open_;
}

std::string DatabaseConnection::error() const {
    return !ownFailure_.empty() ? ownFailure_ : std::string(mysql_error(mysql_));
}

unsigned DatabaseConnection::errorCode() const {
    // Our own failures are the client's side, as the library's numbers from 2000 are.
    return !ownFailure_.empty() ? CR_UNKNOWN_ERROR : mysql_errno(mysql_);
}

std::string DatabaseConnection::info() const {
    const char* text = mysql_info(mysql_);
    return text != nullptr ? text : "";
}

unsigned long DatabaseConnection::connectionId() const {
    return mysql_thread_id(mysql_);
}

std::string DatabaseConnection::serverStatus() {
    const char* status = mysql_stat(mysql_);
    return status != nullptr ? status : "";
}

bool DatabaseConnection::selectDatabase(const std::string& name) {
    return mysql_select_db(mysql_, name.c_str()) == 0;
}

std::string DatabaseConnection::escape(std::string_view text) {
    // At worst every byte becomes two, and the library adds a terminating zero. The 3 bytes a'b
    // get a buffer of 7 and come out as 4, to which the string is then cut.
    std::string escaped(text.size() * 2 + 1, '\0');
    const unsigned long length =
        mysql_real_escape_string(mysql_, escaped.data(), text.data(), text.size());
    if (length == static_cast<unsigned long>(-1)) {
        throw std::runtime_error("text cannot be escaped in the connection's character set");
    }
    escaped.resize(length);
    return escaped;
}

bool DatabaseConnection::execute(std::string_view statement) {
    affectedRows_ = 0;
    if (mysql_real_query(mysql_, statement.data(), statement.size()) != 0) {
        return false;
    }
    // Read before the loop, because each later result replaces the count.
    affectedRows_ = mysql_affected_rows(mysql_);
    // Every result of a script has to be consumed before the next statement can run.
    int status = 0;
    do {
        if (MYSQL_RES* result = mysql_store_result(mysql_)) {
            // A null result is normal for a statement without columns. With a field count above 0,
            // rows were due but could not be fetched.
            mysql_free_result(result);
        } else if (mysql_field_count(mysql_) != 0) {
            return false;
        }
        status = mysql_next_result(mysql_);
    } while (status == 0);
    // mysql_next_result() gives 0 for another result, -1 for no more and a positive number for an
    // error. If the second of three statements fails, the answer is false although the first has
    // already run.
    return status == -1;
}

bool DatabaseConnection::loadLocalData(std::string_view statement, LocalDataSource& source) {
    if (!localDataState_) {
        throw std::logic_error("the connection was not opened for local data");
    }
    localDataState_->source = &source;
    localDataState_->failure = nullptr;
    const bool done = execute(statement);
    // The source may be gone once this call returns, so the handlers must not keep its address.
    localDataState_->source = nullptr;
    // The source's own exception takes precedence over the plain false of execute(). The slot is
    // cleared first, so the exception does not linger in the connection.
    if (std::exception_ptr failure = localDataState_->failure) {
        localDataState_->failure = nullptr;
        std::rethrow_exception(failure);
    }
    return done;
}

unsigned DatabaseConnection::warningCount() const {
    return mysql_warning_count(mysql_);
}

std::optional<ResultSet> DatabaseConnection::query(std::string_view statement) {
    if (mysql_real_query(mysql_, statement.data(), statement.size()) != 0) {
        return std::nullopt;
    }
    MYSQL_RES* result = mysql_store_result(mysql_);
    if (result == nullptr) {
        return std::nullopt;
    }
    // The ResultSet now owns the rows. They are all in memory, so the connection can run other
    // statements while they are read.
    return ResultSet(result);
}

}  // namespace zembra

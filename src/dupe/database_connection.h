#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql;
struct st_mysql_res;

namespace zembra {

// Where a database server listens, as the dupeServer setting gives it: "host", "host:port",
// "[IPv6 address]:port" or a bare IPv6 address. Port 0 stands for the client library's default.
struct ServerAddress {
    std::string host;
    unsigned port = 0;
};
ServerAddress parseServerAddress(std::string_view text);
// The servers of a dupeServer setting that lists several, "host1:port,host2:port": the texts
// between the commas, blanks around them removed, empty ones left out. A setting without any
// gives one empty text (the client library's default host).
std::vector<std::string> splitServerList(std::string_view text);
// A port number from 1 to 65535 in decimal, or none.
std::optional<unsigned> parsePort(std::string_view text);

struct ConnectionOptions {
    std::string host;    // over TCP, unless socket is given
    unsigned port = 0;   // 0: the default port
    std::string socket;  // a local server's unix socket
    std::string user;    // empty: the login name
    std::string password;
    std::string database;  // empty: none selected
    unsigned connectTimeoutSeconds = 10;
    unsigned readTimeoutSeconds = 30;
    unsigned writeTimeoutSeconds = 30;
    bool multiStatements = false;  // execute() may then run a script of several statements
    // loadLocalData() may send data of this program's making for LOAD DATA LOCAL; a request
    // for any file of this machine is still refused.
    bool localDataStreams = false;
};

// The bytes a LOAD DATA LOCAL statement reads, made by the program as the server asks for
// them.
class LocalDataSource {
  public:
    virtual ~LocalDataSource() = default;
    // Fills buffer with up to size bytes; 0 at the end. An exception ends the statement with
    // a failure and is thrown again by loadLocalData().
    virtual size_t read(char* buffer, size_t size) = 0;
};

// A stored result set: every row is fetched from the server before the query call returns.
class ResultSet {
  public:
    // A row's columns in the order of the select list; a missing value (NULL) is none.
    using Row = std::vector<std::optional<std::string>>;

    explicit ResultSet(st_mysql_res* result);
    ~ResultSet();
    ResultSet(ResultSet&& other) noexcept;
    ResultSet& operator=(ResultSet&&) = delete;
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;

    uint64_t rowCount() const;
    // The next row into row; false when there is none left.
    bool fetchRow(Row& row);

  private:
    st_mysql_res* result_;
};

struct LocalDataState;  // of a connection with localDataStreams

// One connection to a MySQL or MariaDB server through the C client library, in the character
// set utf8mb4, so that escaping and the texts sent and received are UTF-8 throughout.
class DatabaseConnection {
  public:
    DatabaseConnection();
    ~DatabaseConnection();  // closes the connection
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // Connects; false when that fails (error() tells why). After a failure it may be called
    // again, for another server; after a success not. With a stop descriptor the attempt also
    // ends, as failed, as soon as that descriptor is readable: a server that takes the
    // connection and never answers cannot hold the caller for the whole connection timeout.
    bool open(const ConnectionOptions& options, int stopDescriptor = -1);
    // The last open() ended because the stop descriptor became readable.
    bool stopped() const { return ownFailure_ == kStoppedText; }
    bool isOpen() const { return open_; }
    // The client library's text for the last failure, and its number (0: none).
    std::string error() const;
    unsigned errorCode() const;
    // The server's note on the last statement ("Records: 3  Duplicates: 1  Warnings: 0");
    // empty when it gave none.
    std::string info() const;
    // Rows the last execute() changed (its first statement).
    uint64_t affectedRows() const { return affectedRows_; }
    // The server's number for this connection, as KILL takes it.
    unsigned long connectionId() const;

    // The server's one-line status text; empty when it cannot be had.
    std::string serverStatus();
    bool selectDatabase(const std::string& name);
    // The text made safe to stand inside a quoted string literal of a statement; every byte,
    // a zero byte too, comes through.
    std::string escape(std::string_view text);
    // Runs a statement (or, with multiStatements, a script) that returns no rows; false when
    // any part of it fails.
    bool execute(std::string_view statement);
    // Runs a LOAD DATA LOCAL statement whose data source gives; false when it fails.
    bool loadLocalData(std::string_view statement, LocalDataSource& source);
    // Warnings of the last statement.
    unsigned warningCount() const;

    // Runs a statement and stores its whole result; none when the statement failed (then
    // errorCode() is not 0) or gave no result set.
    std::optional<ResultSet> query(std::string_view statement);

  private:
    void renewHandle();

    static constexpr const char* kStoppedText = "stopped";

    st_mysql* mysql_;
    bool open_ = false;
    bool attempted_ = false;
    // Why open() failed when the client library does not know (it was stopped, or the wait
    // for the server failed).
    std::string ownFailure_;
    uint64_t affectedRows_ = 0;
    std::unique_ptr<LocalDataState> localDataState_;
};

}  // namespace zembra

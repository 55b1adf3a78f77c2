#include "dupe/dupe_thread.h"

#include "dupe/database_connection.h"
#include "dupe/dupe_query.h"

namespace zembra {

namespace {

QString textOf(const std::optional<std::string>& value) {
    return value ? QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size()))
                 : QString();
}

}  // namespace

dupeThread::dupeThread(DupeView& view) : view_(&view) {
    // Queued to the creating thread, where this object lives, once the body has ended.
    connect(this, &QThread::finished, this, &dupeThread::bodyEnded);
}

dupeThread::~dupeThread() = default;

void dupeThread::setParams(const QString& server, const QString& user, const QString& password,
                           int maxHits, const QString& mask, NfoList nfoList) {
    server_ = server;
    user_ = user;
    password_ = password;
    maxHits_ = maxHits;
    mask_ = mask;
    nfoList_ = std::move(nfoList);
}

void dupeThread::setOnTerminate(TerminateHandler handler) {
    onTerminate_ = std::move(handler);
}

void dupeThread::setTimeouts(unsigned connectSeconds, unsigned readSeconds) {
    connectTimeoutSeconds_ = connectSeconds;
    readTimeoutSeconds_ = readSeconds;
}

void dupeThread::detach() {
    view_ = nullptr;
    onTerminate_ = nullptr;
    requestTermination();
    handOver_.close();
}

void dupeThread::run() {
    setStatus("connecting to dupeserver...");
    // Nothing may escape a thread's body; what cannot be done counts as a result without rows.
    try {
        request();
    } catch (const std::exception&) {
    }
    setStatus("ready...");
}

void dupeThread::request() {
    DatabaseConnection connection;
    const ServerAddress address = parseServerAddress(server_.toStdString());
    ConnectionOptions options;
    options.host = address.host;
    options.port = address.port;
    options.user = user_.toStdString();
    options.password = password_.toStdString();
    options.connectTimeoutSeconds = connectTimeoutSeconds_;
    options.readTimeoutSeconds = readTimeoutSeconds_;
    options.writeTimeoutSeconds = readTimeoutSeconds_;
    if (!connection.open(options)) {
        handOver(&dupeThread::showConnectionFailure);
        return;
    }
    statusText_ = "    " + connection.serverStatus();
    handOver(&dupeThread::showStats);
    // A failure here shows in the query that follows.
    connection.selectDatabase(kDupeDatabase);
    if (nfoList_) {
        fetchNfo(connection);
    } else {
        search(connection);
    }
}

void dupeThread::search(DatabaseConnection& connection) {
    const std::string mask = trimMask(mask_.toStdString());
    mask_ = QString::fromStdString(mask);
    std::optional<ResultSet> result = connection.query(searchStatement(
        mask, maxHits_, [&](std::string_view text) { return connection.escape(text); }));
    if (!result) {
        return;
    }
    const uint64_t count = result->rowCount();
    const std::string ofCount = " of " + std::to_string(count) + " (";
    // The next hit is read from the result while the user-interface thread shows this one.
    ResultSet::Row row;
    uint64_t fetched = 0;
    bool haveNext = false;
    QString nextName;
    QString nextDate;
    std::string nextStatus;
    const std::function<void()> readNextHit = [&] {
        haveNext = fetched < count && result->fetchRow(row);
        if (haveNext) {
            ++fetched;
            nextDate = textOf(row[0]);
            nextName = textOf(row[1]);
            nextStatus = "retrieving hit " + std::to_string(fetched) + ofCount +
                         row[1].value_or(std::string()) + ")";
        }
    };
    readNextHit();
    while (haveNext && !terminationRequested()) {
        hitDate_.swap(nextDate);
        hitName_.swap(nextName);
        statusText_.swap(nextStatus);
        handOver(&dupeThread::showHit, &readNextHit);
    }
}

void dupeThread::fetchNfo(DatabaseConnection& connection) {
    setStatus("asking for NFO...");
    std::optional<ResultSet> result = connection.query(nfoStatement(
        mask_.toStdString(), [&](std::string_view text) { return connection.escape(text); }));
    if (!result || result->rowCount() == 0) {
        return;
    }
    setStatus("retrieving NFO...");
    ResultSet::Row row;
    if (result->fetchRow(row)) {
        nfoList_->push_back(row[0].value_or(std::string()));
    }
}

void dupeThread::handOver(void (dupeThread::*step)(), const std::function<void()>* meanwhile) {
    pendingStep_ = step;
    handOver_.run(runPendingStep_, meanwhile);
}

void dupeThread::setStatus(const std::string& text) {
    statusText_ = text;
    handOver(&dupeThread::showStatus);
}

void dupeThread::showStatus() {
    if (view_ != nullptr) {
        view_->showStatus(statusText_);
    }
}

void dupeThread::showStats() {
    if (view_ != nullptr) {
        view_->showStats(statusText_);
    }
}

void dupeThread::showHit() {
    showStatus();
    addHit();
}

void dupeThread::addHit() {
    if (view_ != nullptr) {
        view_->addHit(hitName_, hitDate_);
    }
}

void dupeThread::showConnectionFailure() {
    if (view_ != nullptr) {
        view_->showMessage("Server not available. (not responding)");
    }
}

void dupeThread::bodyEnded() {
    if (onTerminate_) {
        onTerminate_(*this);
    }
    deleteLater();
}

}  // namespace zembra

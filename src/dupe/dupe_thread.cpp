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
    statusText_ = "    " + QString::fromStdString(connection.serverStatus());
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
    const QString ofCount = " of " + QString::number(count) + " (";
    ResultSet::Row row;
    for (uint64_t hit = 1; hit <= count && !terminationRequested(); ++hit) {
        if (!result->fetchRow(row)) {
            break;
        }
        hitDate_ = textOf(row[0]);
        hitName_ = textOf(row[1]);
        statusText_ = "retrieving hit " + QString::number(hit) + ofCount + hitName_ + ")";
        handOver(&dupeThread::showHit);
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

void dupeThread::handOver(void (dupeThread::*step)()) {
    QMetaObject::invokeMethod(this, step, Qt::BlockingQueuedConnection);
}

void dupeThread::setStatus(const QString& text) {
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

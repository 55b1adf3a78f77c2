/*
 * Carries out one dupe request, a search or an NFO fetch, on a thread of its own and shows its
 * progress through a DupeView. run() calls request(), which opens a session and goes on to
 * search() or fetchNfo(), depending on whether a result list was given. To show something, the
 * body fills a member such as statusText_ or hitName_ and passes the matching show step to
 * handOver(). The setters belong before start(), as the body reads their fields. After the body,
 * bodyEnded() calls the terminate handler and disposes of the object.
 */
#include "dupe/dupe_thread.h"

#include "dupe/database_connection.h"
#include "dupe/dupe_query.h"
#include "dupe/dupe_session.h"

namespace zembra {

namespace {

// A database NULL becomes a null QString. The size is passed along, so a zero byte inside the
// value does not cut it short.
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

void dupeThread::requestTermination() {
    // Set before the statement is killed, so that reportFailure() already sees the abort when the
    // kill makes the statement fail, and shows no message.
    terminationRequested_.store(true);
    canceller_.cancel();
}

void dupeThread::abandon() {
    // The show steps test this pointer, so a step that still runs after the abort shows nothing.
    view_ = nullptr;
    requestTermination();
    handOver_.close();
}

void dupeThread::detach() {
    onTerminate_ = nullptr;
    abandon();
}

void dupeThread::run() {
    setStatus("connecting to dupeserver...");
    // Nothing may escape a thread's body; what does is reported like any other failure.
    try {
        request();
    } catch (const std::exception& error) {
        reportFailure((nfoList_ ? "NFO request failed: " : "Dupe search failed: ") +
                      std::string(error.what()));
    }
    setStatus(!failed_ ? "ready..." : nfoList_ ? "NFO request failed..." : "search failed...");
}

void dupeThread::request() {
    DupeAccount account;
    account.server = server_.toStdString();
    account.user = user_.toStdString();
    account.password = password_.toStdString();
    account.connectTimeoutSeconds = connectTimeoutSeconds_;
    account.readTimeoutSeconds = readTimeoutSeconds_;
    // The session shares the canceller that requestTermination() uses, which is how an abort
    // reaches a statement already running on the server.
    DupeSession session(std::move(account), &canceller_);
    if (std::optional<std::string> failure = session.open()) {
        // The Part's own end of a request the server did not take: the message, then ready.
        messageText_ = QString::fromStdString(*failure);
        handOver(&dupeThread::showMessage);
        return;
    }
    statusText_ = "    " + session.serverStatus();
    handOver(&dupeThread::showStats);
    if (nfoList_) {
        fetchNfo(session);
    } else {
        search(session);
    }
}

void dupeThread::reportFailure(const std::string& text) {
    // Set for an aborted request too; only the message is held back.
    failed_ = true;
    if (terminationRequested()) {
        return;  // aborted: the user asked for no more
    }
    messageText_ = QString::fromStdString(text);
    handOver(&dupeThread::showMessage);
}

void dupeThread::search(DupeSession& session) {
    const std::string mask = trimMask(mask_.toStdString());
    mask_ = QString::fromStdString(mask);
    std::optional<ResultSet> result = session.search(mask, maxHits_);
    if (!result) {
        reportFailure(session.failure());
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
        // Writes only the next... variables, never the members showHit() reads, so both can run at
        // once. When fetched reaches count, fetchRow() is not called again.
        haveNext = fetched < count && result->fetchRow(row);
        if (haveNext) {
            ++fetched;
            nextDate = textOf(row[0]);
            nextName = textOf(row[1]);
            nextStatus = "retrieving hit " + std::to_string(fetched) + ofCount +
                         row[1].value_or(std::string()) + ")";
        }
    };
    // The first hit is read up front, as there is none to show meanwhile. With three hits, the
    // second is read while the first is shown and the third while the second is; during the third,
    // haveNext turns false and the loop ends.
    readNextHit();
    while (haveNext && !terminationRequested()) {
        hitDate_.swap(nextDate);
        hitName_.swap(nextName);
        statusText_.swap(nextStatus);
        handOver(&dupeThread::showHit, &readNextHit);
    }
}

void dupeThread::fetchNfo(DupeSession& session) {
    setStatus("asking for NFO...");
    std::optional<std::string> text = session.fetchNfo(mask_.toStdString());
    if (!session.failure().empty()) {
        reportFailure(session.failure());
        return;
    }
    // No text and no failure means that no NFO is stored; the list stays empty, which the tab
    // reports.
    if (!text) {
        return;
    }
    setStatus("retrieving NFO...");
    nfoList_->push_back(std::move(*text));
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

// Shows the status line and its hit in one step, so each hit costs a single hand-over.
void dupeThread::showHit() {
    showStatus();
    addHit();
}

void dupeThread::addHit() {
    if (view_ != nullptr) {
        view_->addHit(hitName_, hitDate_);
    }
}

void dupeThread::showMessage() {
    if (view_ != nullptr) {
        view_->showMessage(messageText_);
    }
}

void dupeThread::bodyEnded() {
    if (onTerminate_) {
        onTerminate_(*this);
    }
    // Comes after the handler, which still uses this object, for instance to read nfoList().
    deleteLater();
}

}  // namespace zembra

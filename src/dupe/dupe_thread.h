#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QThread>

#include "dupe/dupe_session.h"
#include "dupe/synchronous_hand_over.h"

namespace zembra {

class DupeSession;

// What a dupe worker reports. Called on the thread that created the worker (the
// user-interface thread) while the worker waits for the call to return.
class DupeView {
  public:
    virtual ~DupeView() = default;
    // The main window's status bar; the text is UTF-8, as the status line takes it.
    virtual void showStatus(const std::string& text) = 0;
    // The dupe tab's stats panel (UTF-8).
    virtual void showStats(const std::string& text) = 0;
    // A row of the hit list.
    virtual void addHit(const QString& name, const QString& date) = 0;
    // A message box; returns when it is closed.
    virtual void showMessage(const QString& text) = 0;
};

// One dupe request on a thread of its own: a search of the release names for a mask, or the
// NFO of one release. Created suspended; start() runs it. When its body has ended, the
// termination handler runs on the creating thread, and the worker frees itself.
class dupeThread : public QThread {
    Q_OBJECT

  public:
    // Receives the NFO text of an NFO request as its one item.
    using NfoList = std::shared_ptr<std::vector<std::string>>;
    using TerminateHandler = std::function<void(dupeThread&)>;

    explicit dupeThread(DupeView& view);
    ~dupeThread() override;

    // Called before start(). Without an NFO list the worker searches for mask and hands over
    // at most maxHits hits; with one it fetches the NFO of the release named mask into it.
    void setParams(const QString& server, const QString& user, const QString& password, int maxHits,
                   const QString& mask, NfoList nfoList);
    void setOnTerminate(TerminateHandler handler);
    // How long connecting and each wait for the server may take.
    void setTimeouts(unsigned connectSeconds, unsigned readSeconds);

    // The termination request: no further hit is handed over, a statement running on the
    // server is stopped there, and the worker then closes the connection and ends. Any
    // thread may ask.
    void requestTermination();
    bool terminationRequested() const { return terminationRequested_.load(); }

    // Abort: termination is requested and nothing more is reported to the view; the
    // termination handler still runs. On the creating thread only.
    void abandon();
    bool abandoned() const { return view_ == nullptr; }
    // The view is going away: as abandon(), and the termination handler is dropped too.
    void detach();

    // The request failed after the connection was made (the worker has shown why); read it
    // once the body ended.
    bool failed() const { return failed_; }

    const NfoList& nfoList() const { return nfoList_; }
    // The release name, or the search mask, trimmed by the search; read it once the body ended.
    const QString& mask() const { return mask_; }

  protected:
    void run() override;

  private:
    // Connects, runs the search or the NFO request, and closes the connection again.
    void request();
    void search(DupeSession& session);
    void fetchNfo(DupeSession& session);
    // Shows the failure's text in a message box, unless the request was aborted.
    void reportFailure(const std::string& text);

    // Runs a hand-over on the creating thread and waits until it has run, running meanwhile,
    // if given, on this thread in the meantime.
    void handOver(void (dupeThread::*step)(), const std::function<void()>* meanwhile = nullptr);
    void showStatus();
    void showStats();
    void addHit();
    // A hit costs one hand-over: its status text, then its row.
    void showHit();
    void showMessage();
    void setStatus(const std::string& text);
    void bodyEnded();

    DupeView* view_;
    TerminateHandler onTerminate_;
    SynchronousHandOver handOver_;
    // The hand-over under way, run through one function object made once.
    void (dupeThread::*pendingStep_)() = nullptr;
    const std::function<void()> runPendingStep_ = [this] { (this->*pendingStep_)(); };
    std::atomic<bool> terminationRequested_{false};
    StatementCanceller canceller_;
    bool failed_ = false;

    QString server_;
    QString user_;
    QString password_;
    int maxHits_ = 0;
    QString mask_;
    NfoList nfoList_;
    unsigned connectTimeoutSeconds_ = 10;
    unsigned readTimeoutSeconds_ = 30;

    // Read by the hand-overs while the worker waits.
    QString hitName_;
    QString hitDate_;
    std::string statusText_;
    QString messageText_;
};

}  // namespace zembra

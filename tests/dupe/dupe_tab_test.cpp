/*
 * Drives a dupe-search tab through its widgets, first with no server and then against a fixture
 * database, and checks what reaches the user: list rows, status texts, messages and NFO lines. The
 * base fixture builds the tab over a temporary settings store and recording doubles; the derived
 * one adds the server and helpers to search, double-click and wait. Requests run on worker threads
 * whose results arrive while the test runs events, so a test starts a request, waits until none is
 * pending and then checks. Tests that must act in the middle of a request hook the status line,
 * because a status text marks a known point of the worker's progress.
 */
#include "dupe/dupe_tab.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include "dupe/database_connection.h"
#include "dupe/hit_list_view.h"
#include "dupe_test_server.h"
#include "info/info_text.h"
#include "platform/status_line.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra {
namespace {

// Keeps every status text; onStatus lets a test act at a given moment of a request.
class RecordingStatusLine : public StatusLine {
  public:
    // The text is stored before the hook runs, so the hook may read statusText(). It may also
    // cause further statuses: those calls nest, and since nothing is written after the hook, text_
    // ends up as the newest one.
    void setStatusText(const std::string& text) override {
        text_ = text;
        history_.push_back(text);
        if (onStatus) {
            onStatus(text);
        }
    }
    std::string statusText() const override { return text_; }
    const std::vector<std::string>& history() const { return history_; }

    // Empty until a test sets it. The hooks capture locals of the test body by reference, so
    // requests have to be finished before that body returns. Don't assign it from inside the hook,
    // as that would destroy the function being run.
    std::function<void(const std::string&)> onStatus;

  private:
    // This starting text is not in history_, so history().front() is the first status the tab
    // itself sent.
    std::string text_ = "Ready...";
    std::vector<std::string> history_;
};

class DupeTabTest : public ::testing::Test {
  protected:
    // Declaration order matters here: the store opens a file inside dir_, settings_ refers to
    // store_, and tab_ comes last so that it is destroyed first, while the objects it was given
    // still exist.
    test::TempDir dir_;
    RegistryStore store_{(dir_ / "registry.sqlite").string()};
    TRegStorage settings_{store_};
    test::ScriptedMessages messages_;
    RecordingStatusLine statusLine_;
    std::vector<std::vector<std::string>> shownNfos_;
    DupeTab tab_{settings_, messages_, statusLine_,
                 [this](const std::vector<std::string>& lines) { shownNfos_.push_back(lines); }};
};

TEST_F(DupeTabTest, ControlsCarryTheirNamesCaptionsAndStartingState) {
    EXPECT_EQ(tab_.objectName(), "dupeTab");
    // findChild matches type and object name, so each of these lines checks that the named widget
    // is the same one the accessor hands out.
    ASSERT_EQ(tab_.findChild<QLineEdit*>("dupeEdit"), tab_.dupeEdit());
    ASSERT_EQ(tab_.findChild<QLineEdit*>("maxHitsEdit"), tab_.maxHitsEdit());
    ASSERT_EQ(tab_.findChild<QSpinBox*>("maxHitsUpDown"), tab_.maxHitsUpDown());
    ASSERT_EQ(tab_.findChild<QPushButton*>("dupeButton"), tab_.dupeButton());
    ASSERT_EQ(tab_.findChild<QTreeWidget*>("dupeListView"), tab_.dupeListView());
    ASSERT_EQ(tab_.findChild<QLabel*>("statsPanel"), tab_.statsPanel());

    EXPECT_EQ(tab_.dupeButton()->text(), "&Dupe");
    EXPECT_FALSE(tab_.dupeButton()->isEnabled());
    EXPECT_EQ(tab_.maxHitsEdit()->text(), "20");
    EXPECT_TRUE(tab_.maxHitsEdit()->isReadOnly());
    EXPECT_EQ(tab_.statsPanel()->height(), 28);
    EXPECT_EQ(tab_.findChild<QWidget*>("dupeTopPanel")->height(), 89);

    QTreeWidget* list = tab_.dupeListView();
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), "Name");
    EXPECT_EQ(list->headerItem()->text(1), "Date");
    EXPECT_EQ(list->columnWidth(0), 500);
    EXPECT_EQ(list->columnWidth(1), 80);
    // A double-click asks for the NFO, so it must not open a cell for editing.
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);

    // Captions are looked up by text among all labels, so neither their order nor their object
    // names matter. text() keeps the '&' that marks the shortcut key.
    QStringList labels;
    for (const QLabel* label : tab_.findChildren<QLabel*>()) {
        labels << label->text();
    }
    EXPECT_TRUE(labels.contains("&Search mask:"));
    EXPECT_TRUE(labels.contains("Max hits:"));
    EXPECT_TRUE(
        labels.contains("Dupe-service is not guaranteed. Please don't abuse the service. "
                        "Double-click release to retrieve NFO."));
    EXPECT_EQ(tab_.findChild<QGroupBox*>()->title(), "Morvel information");
}

TEST_F(DupeTabTest, ButtonIsEnabledExactlyWhenTheMaskHasText) {
    tab_.show();
    QTest::keyClick(tab_.dupeEdit(), Qt::Key_F);
    EXPECT_TRUE(tab_.dupeButton()->isEnabled());
    // Removes the single letter typed above, which leaves the mask empty again.
    QTest::keyClick(tab_.dupeEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(tab_.dupeButton()->isEnabled());
    // Blanks count as text: the mask is not trimmed before the check. A search for blanks is valid
    // and lists the newest releases.
    tab_.dupeEdit()->setText("   ");
    EXPECT_TRUE(tab_.dupeButton()->isEnabled());
}

TEST_F(DupeTabTest, ArrowsStepTheHitLimitByTenWithinItsRangeAndTypingDoesNothing) {
    tab_.show();
    QSpinBox* upDown = tab_.maxHitsUpDown();
    upDown->stepUp();
    EXPECT_EQ(tab_.maxHitsEdit()->text(), "30");
    // From 30 the first two steps reach 20 and 10; the third has nowhere to go and leaves 10.
    upDown->stepDown();
    upDown->stepDown();
    upDown->stepDown();
    EXPECT_EQ(tab_.maxHits(), 10);  // no wrapping at the bottom

    // 9990 + 10 would be 10000, so the step is cut to the maximum of 9999 instead of being
    // refused.
    upDown->setValue(9990);
    upDown->stepUp();
    EXPECT_EQ(tab_.maxHitsEdit()->text(), "9999");  // no thousands separator
    upDown->stepUp();
    EXPECT_EQ(tab_.maxHits(), 9999);  // no wrapping at the top

    upDown->setValue(20);
    // The edit is read-only, so neither the digit nor Backspace may change the 20. The value moves
    // through the spin box, whose Up key takes it to 30.
    tab_.maxHitsEdit()->setFocus();
    QTest::keyClicks(tab_.maxHitsEdit(), "5");
    QTest::keyClick(tab_.maxHitsEdit(), Qt::Key_Backspace);
    EXPECT_EQ(tab_.maxHitsEdit()->text(), "20");
    QTest::keyClick(upDown, Qt::Key_Up);
    EXPECT_EQ(tab_.maxHits(), 30);
}

TEST(HitListViewTest, RowsAreListedAtOnceAndShownWithinTheRefreshInterval) {
    HitListView list;
    list.setColumnCount(2);
    // Gives the view room for three rows, so that each has a visible rectangle to check.
    list.resize(600, 400);
    list.show();
    list.appendHit("First-GRP", "1998-12-21");
    list.appendHit("Second-GRP", "1998-12-22");
    // The count is right before any event has run, because appending adds the item at once and
    // only its display is put off. Stopping here on failure keeps topLevelItem(1) from being a
    // null pointer below.
    ASSERT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(list.topLevelItem(1)->text(0), "Second-GRP");
    EXPECT_EQ(list.topLevelItem(1)->text(1), "1998-12-22");
    test::waitUntil([&] { return !list.visualItemRect(list.topLevelItem(1)).isEmpty(); });

    list.appendHit("Third-GRP", "1998-12-23");
    // refresh() must show the row by itself: no events run between this call and the rectangle
    // check.
    list.refresh();
    const QRect third = list.visualItemRect(list.topLevelItem(2));
    ASSERT_FALSE(third.isEmpty());
    // visualItemRect and itemAt both use viewport coordinates, so the centre of the row has to
    // lead back to the same item.
    EXPECT_EQ(list.itemAt(third.center()), list.topLevelItem(2));
}

TEST(DupeServerSettingTest, BuiltInServerIsLocalhost) {
    EXPECT_EQ(builtInDupeServer(), "localhost");
}

TEST_F(DupeTabTest, EmptyMaskOrNoSelectedHitStartsNothing) {
    tab_.show();
    QTest::keyClick(tab_.dupeEdit(), Qt::Key_Return);
    // Called directly because the button is disabled while the mask is empty and a mouse click
    // would not get through.
    tab_.dupeButtonClick();
    // An item built with the tree as its parent adds itself to the list, which then owns it;
    // clear() deletes it.
    new QTreeWidgetItem(tab_.dupeListView(), {"Some.Release-GRP", "1998-12-21"});
    tab_.dupeListViewDblClick();  // nothing selected
    tab_.dupeListView()->clear();
    new QTreeWidgetItem(tab_.dupeListView(), {"", "1998-12-21"});
    tab_.dupeListView()->topLevelItem(0)->setSelected(true);
    tab_.dupeListViewDblClick();  // a hit without a name
    // One message for each of the four attempts: Return, the button, no selection and a nameless
    // hit. The last two show that a double-click goes through the same check for an empty string.
    EXPECT_EQ(messages_.messages(),
              std::vector<std::string>(4, "Please enter a string to dupecheck"));
    EXPECT_EQ(tab_.pendingRequests(), 0);
    EXPECT_EQ(tab_.dupeButton()->text(), "&Dupe");
}

// The tab against the fixture's server. dupeUser is left unset: its default is the
// fixture's read-only account.
class DupeTabServerTest : public DupeTabTest {
  protected:
    // The base class has already built tab_ by now. Writing the settings afterwards still works
    // because they are read at each request, and server_ is initialized before this body runs.
    DupeTabServerTest() {
        Registry registry(store_);
        registry.openKey(kSettingsKey, true);
        useServer(server_.address());
        settings_.writeString("dupePassword", server_.password);
        tab_.show();
    }

    void useServer(const std::string& address) { settings_.writeString("dupeServer", address); }

    // Call it only while the button reads "&Dupe"; during a request the same click would abort
    // instead. The mask is set first because an empty one leaves the button disabled.
    void search(const std::string& mask) {
        tab_.dupeEdit()->setText(QString::fromStdString(mask));
        QTest::mouseClick(tab_.dupeButton(), Qt::LeftButton);
    }

    // A tab of the test's own, to be closed while its workers run.
    std::unique_ptr<DupeTab> tabOfItsOwn(RecordingStatusLine& statusLine,
                                         test::ScriptedMessages& messages) {
        // The tab gets both doubles by reference, so callers declare them before the tab that uses
        // them. NFO lines are dropped.
        return std::make_unique<DupeTab>(settings_, messages, statusLine,
                                         [](const std::vector<std::string>&) {});
    }
    // The caller does not own the result. A worker object goes away by itself some time after its
    // thread ends, so tests keep it in a QPointer, which then turns null.
    static dupeThread* searchOn(DupeTab& tab, const QString& mask) {
        tab.dupeEdit()->setText(mask);
        tab.dupeButtonClick();
        return tab.currentWorker();
    }

    // Aborted workers stay in the count until they have ended, so this waits for them as well as
    // for the current request.
    void waitForAllRequests() {
        test::waitUntil([&] { return tab_.pendingRequests() == 0; });
    }

    std::vector<std::pair<std::string, std::string>> listedHits() const {
        std::vector<std::pair<std::string, std::string>> hits;
        QTreeWidget* list = tab_.dupeListView();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            hits.emplace_back(list->topLevelItem(row)->text(0).toStdString(),
                              list->topLevelItem(row)->text(1).toStdString());
        }
        return hits;
    }

    // Double-clicks the hit with this name, as the user does.
    void doubleClick(const std::string& name) {
        QTreeWidget* list = tab_.dupeListView();
        const auto found = list->findItems(QString::fromStdString(name), Qt::MatchExactly, 0);
        // A failed ASSERT leaves this helper but not the calling test. Requiring exactly one match
        // also rules out clicking the wrong one of two equal names.
        ASSERT_EQ(found.size(), 1) << name;
        // The rectangle is in viewport coordinates, so the clicks go to the viewport and not to
        // the list itself.
        const QPoint centre = list->visualItemRect(found.front()).center();
        // A plain click comes first to select the row, since the request takes its release from
        // the selection.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    }

    // Compares whole texts with case: "ready..." comes from a request that ran to its end,
    // "Ready..." from an abort, and the two must not be counted together.
    size_t count(const std::string& status) const {
        const auto& history = statusLine_.history();
        return static_cast<size_t>(std::count(history.begin(), history.end(), status));
    }

    // Destroyed before the base fixture's tab_, which is one more reason for tests to let their
    // requests finish first.
    test::DupeServer server_ = test::fixtureServer();
};

TEST_F(DupeTabServerTest, SearchListsTheHitsAndGivesTheButtonBack) {
    std::string statsWhileRunning;
    statusLine_.onStatus = [&](const std::string& text) {
        // The blank after the number keeps hits 10 to 19 from matching. The stats have to be
        // caught here because the panel is cleared again when the request ends.
        if (text.starts_with("retrieving hit 1 ")) {
            statsWhileRunning = tab_.statsPanel()->text().toStdString();
        }
    };
    search("foo bar");
    // Checked before any events run: the click itself turns the button, without waiting for the
    // worker.
    EXPECT_EQ(tab_.dupeButton()->text(), "&Abort");
    waitForAllRequests();

    // Both words must occur, in any order and case and also inside longer words, which is why
    // FOOLISH.BARGAIN matches "foo bar". The newest date comes first.
    EXPECT_EQ(listedHits(), (std::vector<std::pair<std::string, std::string>>{
                                {"FOOLISH.BARGAIN-GRP", "1999-05-05"},
                                {"Bar.Before.Foo-GRP", "1999-05-04"},
                                {"Foo.Bar-GRP", "1999-05-01"}}));
    EXPECT_TRUE(statsWhileRunning.starts_with("    Uptime: ")) << statsWhileRunning;
    EXPECT_EQ(tab_.dupeButton()->text(), "&Dupe");
    EXPECT_TRUE(tab_.statsPanel()->text().isEmpty());
    EXPECT_EQ(statusLine_.history().front(), "connecting to dupeserver...");
    EXPECT_EQ(statusLine_.statusText(), "ready...");
    EXPECT_TRUE(messages_.messages().empty());

    // The limit shown is the one used; a new search empties the list first.
    tab_.maxHitsUpDown()->setValue(10);
    search("   ");
    waitForAllRequests();
    // newestName(25) down to newestName(16) makes 25 - 16 + 1 = 10 rows. With the three hits of
    // the first search still listed there would be 13.
    ASSERT_EQ(tab_.dupeListView()->topLevelItemCount(), 10);
    EXPECT_EQ(listedHits().front().first, test::newestName(25));
    EXPECT_EQ(listedHits().back().first, test::newestName(16));
}

TEST_F(DupeTabServerTest, DoubleClickShowsTheStoredNfoOrSaysItIsNotAvailable) {
    search("nfo.");
    waitForAllRequests();
    ASSERT_EQ(tab_.dupeListView()->topLevelItemCount(), 4);
    const auto hitsBefore = listedHits();

    // One release has a text to show; the other three must end in the same message, whatever the
    // reason for having none.
    const struct {
        std::string release;
        bool available;
    } cases[] = {
        {"Nfo.Present-GRP", true},
        {"Nfo.Empty-GRP", false},
        {"Nfo.Null-GRP", false},
        {"Nfo.Missing-GRP", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        shownNfos_.clear();
        // Assigned in place, so the tab goes on reporting to the same object, now with an empty
        // record.
        messages_ = test::ScriptedMessages();
        doubleClick(c.release);
        EXPECT_EQ(tab_.dupeButton()->text(), "&Abort");
        waitForAllRequests();
        if (c.available) {
            // The outer vector has one element: the callback runs once and gets the whole text,
            // already split into lines.
            EXPECT_EQ(shownNfos_, std::vector<std::vector<std::string>>{
                                      splitTextLines(*test::knownNfos()[0].text)});
            EXPECT_TRUE(messages_.messages().empty());
        } else {
            EXPECT_TRUE(shownNfos_.empty());
            EXPECT_EQ(messages_.messages(), std::vector<std::string>{"NFO not available."});
        }
        EXPECT_EQ(tab_.dupeButton()->text(), "&Dupe");
        EXPECT_TRUE(tab_.statsPanel()->text().isEmpty());
        // An NFO request must leave the search results as they were.
        EXPECT_EQ(listedHits(), hitsBefore);
    }
}

TEST_F(DupeTabServerTest, EnterStartsAndAbortsWhateverTheMaskHolds) {
    tab_.dupeEdit()->setText("order.check");
    QTest::keyClick(tab_.dupeEdit(), Qt::Key_Enter);
    ASSERT_EQ(tab_.dupeButton()->text(), "&Abort");
    // The worker waits for its first hand-over until events run, so it is surely running.
    tab_.dupeEdit()->clear();
    // With an empty mask the button is disabled even while it reads "&Abort", so Enter is the way
    // left to stop the request.
    EXPECT_FALSE(tab_.dupeButton()->isEnabled());
    // While a request runs, Enter aborts before the mask is looked at, hence no message. The same
    // key at the end of the test, with nothing running, does bring the message up.
    QTest::keyClick(tab_.dupeEdit(), Qt::Key_Return);
    EXPECT_EQ(tab_.dupeButton()->text(), "&Dupe");
    EXPECT_EQ(statusLine_.statusText(), "Ready...");
    EXPECT_TRUE(messages_.messages().empty());

    waitForAllRequests();
    EXPECT_EQ(tab_.dupeListView()->topLevelItemCount(), 0);
    // The aborted worker reports nothing more.
    EXPECT_EQ(statusLine_.statusText(), "Ready...");

    QTest::keyClick(tab_.dupeEdit(), Qt::Key_Return);
    EXPECT_EQ(messages_.messages(), std::vector<std::string>{"Please enter a string to dupecheck"});
    EXPECT_EQ(tab_.pendingRequests(), 0);
}

TEST_F(DupeTabServerTest, AbortStopsFurtherHitsAndSaysReadyAtOnce) {
    std::string statusRightAfterAbort;
    statusLine_.onStatus = [&](const std::string& text) {
        // The full text is compared, so this also fixes which name comes fifth. If it never
        // matched, nothing would be aborted and the checks below would fail.
        if (text == "retrieving hit 5 of 20 (" + test::orderCheckName(6) + ")") {
            // The click runs inside the status call for hit 5, so the abort's own "Ready..." is
            // nested in it and is what statusText() returns on the next line.
            QTest::mouseClick(tab_.dupeButton(), Qt::LeftButton);
            statusRightAfterAbort = statusLine_.statusText();
            EXPECT_EQ(tab_.dupeButton()->text(), "&Dupe");
        }
    };
    search("order.check");
    waitForAllRequests();
    EXPECT_EQ(statusRightAfterAbort, "Ready...");
    // Abort came with the status of hit 5, before its row: the row is not listed.
    EXPECT_EQ(tab_.dupeListView()->topLevelItemCount(), 4);
    EXPECT_EQ(statusLine_.statusText(), "Ready...");
    // The lower-case text would mean that the aborted worker still reported a normal end.
    EXPECT_EQ(count("ready..."), 0u);
    EXPECT_EQ(tab_.dupeButton()->text(), "&Dupe");
}

TEST_F(DupeTabServerTest, AbortedWorkersLeaveTheNextRequestAlone) {
    // 0: the first search runs. 1: it was aborted at hit 3 and a second one started. 2: the second
    // reached its first hit and is aborted too.
    int phase = 0;
    statusLine_.onStatus = [&](const std::string& text) {
        if (phase == 0 && text.starts_with("retrieving hit 3 of 20 ")) {
            // Moved on before the click, because the abort reports a status of its own and so
            // enters this hook again.
            phase = 1;
            QTest::mouseClick(tab_.dupeButton(), Qt::LeftButton);  // Abort
            search("order.check");
        } else if (phase == 1 && text.starts_with("retrieving hit 1 of 20 ")) {
            phase = 2;
            // The aborted worker ends while the new one waits at its first hit.
            test::waitUntil([&] { return tab_.pendingRequests() == 1; });
            // The end of the old worker must not reset the button, which now belongs to the new
            // search.
            EXPECT_EQ(tab_.dupeButton()->text(), "&Abort");
            QTest::mouseClick(tab_.dupeButton(), Qt::LeftButton);  // aborts the new search
            // Still 1 after the abort: the request counts until its worker has ended, and that
            // worker is waiting for this very hook to return.
            EXPECT_EQ(tab_.pendingRequests(), 1);
        }
    };
    search("order.check");
    waitForAllRequests();
    EXPECT_EQ(phase, 2);
    EXPECT_EQ(count("ready..."), 0u);
    EXPECT_EQ(statusLine_.statusText(), "Ready...");
    EXPECT_EQ(tab_.dupeButton()->text(), "&Dupe");
    EXPECT_TRUE(tab_.statsPanel()->text().isEmpty());

    // An aborted NFO request shows nothing.
    statusLine_.onStatus = nullptr;
    new QTreeWidgetItem(tab_.dupeListView(), {"Nfo.Present-GRP", "1996-06-01"});
    doubleClick("Nfo.Present-GRP");
    // No events have been waited for since the double-click, so the abort comes before the worker
    // can deliver its result.
    QTest::mouseClick(tab_.dupeButton(), Qt::LeftButton);
    waitForAllRequests();
    EXPECT_TRUE(shownNfos_.empty());
    EXPECT_TRUE(messages_.messages().empty());
}

TEST_F(DupeTabServerTest, DoubleClickDuringASearchRunsBesideIt) {
    statusLine_.onStatus = [&](const std::string& text) {
        // The status of a hit comes before its row, so at hit 2 exactly one row is listed.
        if (text.starts_with("retrieving hit 2 of 20 ")) {
            // The first hit is listed, though the list may not show it yet.
            QTreeWidget* list = tab_.dupeListView();
            ASSERT_EQ(list->topLevelItemCount(), 1);
            // Making the item current also selects it. The handler is called directly because a
            // mouse click would need a row that is already laid out.
            list->setCurrentItem(list->topLevelItem(0));
            tab_.dupeListViewDblClick();
        }
    };
    search("order.check");
    waitForAllRequests();
    // All 20 hits arrive although a second request started at hit 2, so the double-click did not
    // stop the search.
    EXPECT_EQ(tab_.dupeListView()->topLevelItemCount(), 20);
    EXPECT_EQ(messages_.messages(), std::vector<std::string>{"NFO not available."});
    EXPECT_EQ(count("asking for NFO..."), 1u);
    // One from the search and one from the NFO request: each reports its own end.
    EXPECT_EQ(count("ready..."), 2u);
}

TEST_F(DupeTabServerTest, UnavailableServerIsReportedAndTheSettingIsReadAtEachRequest) {
    // Matched as a prefix, which leaves the rest of the client's error text open.
    const std::string refused = "Server not available. (Can't connect to server on '127.0.0.1'";
    useServer(test::closedServerAddress());
    search("foo");
    waitForAllRequests();
    ASSERT_EQ(messages_.messages().size(), 1u);
    EXPECT_TRUE(messages_.messages()[0].starts_with(refused)) << messages_.messages()[0];
    EXPECT_EQ(tab_.dupeListView()->topLevelItemCount(), 0);
    EXPECT_EQ(statusLine_.statusText(), "ready...");

    messages_ = test::ScriptedMessages();
    new QTreeWidgetItem(tab_.dupeListView(), {"Nfo.Present-GRP", "1996-06-01"});
    doubleClick("Nfo.Present-GRP");
    waitForAllRequests();
    // A search that cannot connect gives one message; an NFO request gives the reason and then
    // says that the NFO is not available.
    ASSERT_EQ(messages_.messages().size(), 2u);
    EXPECT_TRUE(messages_.messages()[0].starts_with(refused)) << messages_.messages()[0];
    EXPECT_EQ(messages_.messages()[1], "NFO not available.");
    EXPECT_TRUE(shownNfos_.empty());

    messages_ = test::ScriptedMessages();
    useServer(server_.address());
    search("foo");
    waitForAllRequests();
    EXPECT_TRUE(messages_.messages().empty());
    // The same tab reaches the restored server without being rebuilt. The row added by hand would
    // have made five, but a new search empties the list.
    EXPECT_EQ(tab_.dupeListView()->topLevelItemCount(), 4);
}

TEST_F(DupeTabServerTest, FailedRequestSaysWhyAndIsNotShownAsNoDupes) {
    // An account that may read the NFOs but not the release names.
    DatabaseConnection admin;
    ASSERT_TRUE(admin.open(server_.adminOptions())) << admin.error();
    // Two statements in one call, separated by a semicolon. IF NOT EXISTS accepts an account left
    // over from a run that stopped before the DROP USER at the end.
    ASSERT_TRUE(
        admin.execute("CREATE USER IF NOT EXISTS 'nfo_only'@'%' IDENTIFIED BY 'nfo';"
                      "GRANT SELECT ON divadevira.NFO_DATA TO 'nfo_only'@'%'"))
        << admin.error();
    settings_.writeString("dupeUser", "nfo_only");
    settings_.writeString("dupePassword", "nfo");
    search("foo");
    waitForAllRequests();
    ASSERT_EQ(messages_.messages().size(), 1u);
    EXPECT_TRUE(messages_.messages()[0].starts_with("Dupe search failed: SELECT command denied"))
        << messages_.messages()[0];
    // A failed search ends with its own status instead of "ready...", so it can't be taken for a
    // search without hits.
    EXPECT_EQ(statusLine_.statusText(), "search failed...");
    EXPECT_EQ(tab_.dupeButton()->text(), "&Dupe");

    // No rights at all: the database cannot even be chosen. A failed NFO request says why
    // instead of "NFO not available.".
    ASSERT_TRUE(admin.execute("REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'nfo_only'@'%'"));
    messages_ = test::ScriptedMessages();
    new QTreeWidgetItem(tab_.dupeListView(), {"Nfo.Present-GRP", "1996-06-01"});
    doubleClick("Nfo.Present-GRP");
    waitForAllRequests();
    // Exactly one message here, whereas a failed connection is followed by "NFO not available.".
    ASSERT_EQ(messages_.messages().size(), 1u);
    EXPECT_TRUE(messages_.messages()[0].starts_with("NFO request failed: Access denied"))
        << messages_.messages()[0];
    EXPECT_EQ(statusLine_.statusText(), "NFO request failed...");
    EXPECT_TRUE(shownNfos_.empty());
    admin.execute("DROP USER 'nfo_only'@'%'");
}

TEST_F(DupeTabServerTest, WorkersOutliveAClosedTabWithoutReportingToIt) {
    // Separate doubles, so that whatever they record can only have come from the tab that is
    // closed here.
    RecordingStatusLine statusLine;
    test::ScriptedMessages messages;
    std::unique_ptr<DupeTab> tab = tabOfItsOwn(statusLine, messages);
    QPointer<dupeThread> search = searchOn(*tab, "order.check");
    new QTreeWidgetItem(tab->dupeListView(), {"Nfo.Present-GRP", ""});
    tab->dupeListView()->topLevelItem(0)->setSelected(true);
    tab->dupeListViewDblClick();
    QPointer<dupeThread> nfo = tab->currentWorker();
    // The NFO request becomes the current worker without replacing the search: both exist, as two
    // different objects.
    ASSERT_TRUE(search && nfo && search != nfo);

    // Both workers are still waiting for their first hand-over. Closing waits for them.
    tab.reset();
    // The thread has ended once the tab is gone, but its object may be deleted only when events
    // run. Hence the two alternatives here and the wait below.
    EXPECT_TRUE(search.isNull() || search->isFinished());
    EXPECT_TRUE(nfo.isNull() || nfo->isFinished());
    test::waitUntil([&] { return search.isNull() && nfo.isNull(); });
    EXPECT_TRUE(statusLine.history().empty());
    EXPECT_TRUE(messages.messages().empty());
}

// A search still connecting to a server that takes the connection and never answers has no
// statement to stop: closing gives the connection up and the worker ends with the tab, so
// that the program does not linger after its window has gone.
TEST_F(DupeTabServerTest, ClosingTheTabGivesUpAConnectionTheServerNeverAnswers) {
    const test::SilentServer silent;
    // The test's own tab shares settings_, so it reads this address when its search starts.
    useServer(silent.address());
    RecordingStatusLine statusLine;
    test::ScriptedMessages messages;
    std::unique_ptr<DupeTab> tab = tabOfItsOwn(statusLine, messages);
    QPointer<dupeThread> search = searchOn(*tab, "order.check");
    ASSERT_TRUE(search);
    // The worker connects once the window has taken its first status.
    test::waitUntil([&] { return !statusLine.history().empty(); });
    // Makes sure that the connection stands before the tab is closed; otherwise the worker might
    // be stopped before it ever tried to connect.
    ASSERT_TRUE(silent.waitForConnection());
    tab.reset();
    EXPECT_TRUE(search.isNull() || search->isFinished());
    test::waitUntil([&] { return search.isNull(); });
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(DupeTabServerTest, PasswordIsNeverShownNorWritten) {
    // The snapshot already holds the password written by the fixture, so the comparison at the end
    // is about changes and not about its presence.
    const std::string storeBefore = store_.exportText();
    search("order.check");
    waitForAllRequests();
    doubleClick(test::orderCheckName(1));
    waitForAllRequests();
    // The wrong password begins with the real one, so a message quoting it would be caught by the
    // same search for the real one.
    settings_.writeString("dupePassword", server_.password + "-wrong");
    search("foo");
    waitForAllRequests();

    std::vector<std::string> shown = statusLine_.history();
    for (const std::string& message : messages_.messages()) {
        shown.push_back(message);
    }
    ASSERT_EQ(messages_.messages().size(), 2u);  // NFO not available, server not available
    for (const std::string& text : shown) {
        EXPECT_EQ(text.find(server_.password), std::string::npos) << text;
    }
    // property() gives an invalid value for a widget without that property, which converts to an
    // empty string, so every widget can be asked for all four.
    for (QWidget* widget : tab_.findChildren<QWidget*>()) {
        for (const char* property : {"text", "toolTip", "statusTip", "placeholderText"}) {
            EXPECT_FALSE(widget->property(property).toString().contains(
                QString::fromStdString(server_.password)));
        }
    }
    // Undoes the test's own change, so that any remaining difference in the store would come from
    // the tab.
    settings_.writeString("dupePassword", server_.password);
    EXPECT_EQ(store_.exportText(), storeBefore);
}

}  // namespace
}  // namespace zembra

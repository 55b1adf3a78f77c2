/*
 * Builds the controls for searching known releases and runs each search or NFO fetch on a
 * dupeThread of its own. A click, Enter or a double-click can lead to startWorker, which reads the
 * account and starts the worker. The worker calls back through the private DupeView methods while
 * it runs and through onDupeTerminate at its end. Two sets steer the tab: workers_ holds the
 * workers until they end, reporting_ those whose results still count. An abort empties reporting_
 * at once, so a worker that ends later finds itself missing there and leaves the tab alone.
 */
#include "dupe/dupe_tab.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dupe/dupe_settings.h"
#include "dupe/hit_list_view.h"
#include "info/info_text.h"
#include "platform/messages.h"
#include "platform/status_line.h"
#include "settings/reg_storage.h"

namespace zembra {

namespace {

constexpr int kTopPanelHeight = 89;
constexpr int kStatsPanelHeight = 28;
constexpr int kNameColumnWidth = 500;
constexpr int kDateColumnWidth = 80;

constexpr const char* kNoMaskMessage = "Please enter a string to dupecheck";
// Also marks the idle state: dupeButtonClick compares the button's text with this, so a click
// under any other caption aborts.
constexpr const char* kDupeCaption = "&Dupe";
// How long closing the tab waits for running workers.
constexpr int kWorkerEndWaitMs = 5000;

}  // namespace

DupeTab::DupeTab(TRegStorage& settings, MessageService& messages, StatusLine& statusLine,
                 NfoViewer showNfo, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      messages_(messages),
      statusLine_(statusLine),
      showNfo_(std::move(showNfo)) {
    setObjectName("dupeTab");

    dupeListView_ = new HitListView(this);
    dupeListView_->setObjectName("dupeListView");
    dupeListView_->setColumnCount(2);
    dupeListView_->setHeaderLabels({tr("Name"), tr("Date")});
    dupeListView_->setColumnWidth(0, kNameColumnWidth);
    dupeListView_->setColumnWidth(1, kDateColumnWidth);
    dupeListView_->setRootIsDecorated(false);
    dupeListView_->setItemsExpandable(false);
    dupeListView_->setUniformRowHeights(true);
    dupeListView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dupeListView_->setSelectionMode(QAbstractItemView::SingleSelection);
    dupeListView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A stretched last section would widen the date column to the edge of the list and override
    // the width set above.
    dupeListView_->header()->setStretchLastSection(false);
    // A double-click anywhere in the list counts, also where there is no hit.
    dupeListView_->viewport()->installEventFilter(this);

    statsPanel_ = new QLabel(this);
    statsPanel_->setObjectName("statsPanel");
    statsPanel_->setFixedHeight(kStatsPanelHeight);
    statsPanel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statsPanel_->setFrameShape(QFrame::Panel);
    statsPanel_->setFrameShadow(QFrame::Sunken);
    // The text comes from the server; as plain text, markup in it is shown as written instead of
    // being interpreted.
    statsPanel_->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTopPanel());
    layout->addWidget(dupeListView_, 1);
    layout->addWidget(statsPanel_);

    // Must follow buildTopPanel(), which creates the mask field and the button; before it both
    // pointers are null.
    connect(dupeEdit_, &QLineEdit::textChanged, this, &DupeTab::dupeEditChange);
    connect(dupeButton_, &QPushButton::clicked, this, &DupeTab::dupeButtonClick);
}

DupeTab::~DupeTab() {
    // Workers still running report nowhere from now on; their statements are stopped on the
    // server, and they are given a while to end, so that none is cut off at the program's end.
    for (dupeThread* worker : workers_) {
        // Also drops the terminate handler, which captures this tab and must not be called once
        // the tab is gone. All workers are told before the first wait, so they wind down side by
        // side.
        worker->detach();
    }
    // One deadline serves all the waits: three stuck workers hold up the closing by about 5
    // seconds together, not 15.
    QDeadlineTimer deadline(kWorkerEndWaitMs);
    for (dupeThread* worker : workers_) {
        worker->wait(deadline);
    }
}

QWidget* DupeTab::buildTopPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("dupeTopPanel");
    panel->setFixedHeight(kTopPanelHeight);

    dupeEdit_ = new QLineEdit(panel);
    dupeEdit_->setObjectName("dupeEdit");
    // Brings the field's key presses to eventFilter, which picks out Enter.
    dupeEdit_->installEventFilter(this);
    auto* maskLabel = new QLabel(tr("&Search mask:"), panel);
    // Lets the label's mnemonic, Alt+S, move the focus to the mask field.
    maskLabel->setBuddy(dupeEdit_);

    maxHitsUpDown_ = new QSpinBox(panel);
    maxHitsUpDown_->setObjectName("maxHitsUpDown");
    // A step past an end stops at it: up from 9990 gives 9999, not 10000, and the next step down
    // then gives 9989.
    maxHitsUpDown_->setRange(10, 9999);
    maxHitsUpDown_->setSingleStep(10);
    maxHitsUpDown_->setValue(20);
    maxHitsUpDown_->setWrapping(false);
    maxHitsUpDown_->setGroupSeparatorShown(false);
    maxHitsUpDown_->setAccelerated(true);
    // The number is chosen with the arrows only; its field cannot be typed into.
    maxHitsEdit_ = maxHitsUpDown_->findChild<QLineEdit*>();
    // This is the spin box's own inner field, found among its children, so the spin box owns it.
    maxHitsEdit_->setObjectName("maxHitsEdit");
    maxHitsEdit_->setReadOnly(true);
    auto* maxHitsLabel = new QLabel(tr("Max hits:"), panel);
    maxHitsLabel->setBuddy(maxHitsUpDown_);

    dupeButton_ = new QPushButton(kDupeCaption, panel);
    dupeButton_->setObjectName("dupeButton");
    // The mask starts empty and textChanged has not fired yet, so the state dupeEditChange would
    // give is set by hand.
    dupeButton_->setEnabled(false);

    infoGroupBox_ = new QGroupBox(tr("Morvel information"), panel);
    infoGroupBox_->setObjectName("morvelInfoGroupBox");
    auto* infoLabel = new QLabel(tr("Dupe-service is not guaranteed. Please don't abuse the "
                                    "service. Double-click release to retrieve NFO."),
                                 infoGroupBox_);
    infoLabel->setObjectName("morvelInfoLabel");
    infoLabel->setWordWrap(true);
    auto* infoLayout = new QVBoxLayout(infoGroupBox_);
    infoLayout->setContentsMargins(6, 2, 6, 4);
    infoLayout->addWidget(infoLabel);

    auto* fields = new QGridLayout;
    fields->addWidget(maskLabel, 0, 0);
    fields->addWidget(dupeEdit_, 0, 1, 1, 2);
    fields->addWidget(maxHitsLabel, 1, 0);
    fields->addWidget(maxHitsUpDown_, 1, 1);
    fields->addWidget(dupeButton_, 1, 2, Qt::AlignRight);
    fields->setColumnStretch(1, 1);

    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addLayout(fields, 3);
    layout->addWidget(infoGroupBox_, 2);
    return panel;
}

// Defined here because the header only declares HitListView; turning its pointer into a
// QTreeWidget pointer needs the full class.
QTreeWidget* DupeTab::dupeListView() const {
    return dupeListView_;
}

int DupeTab::maxHits() const {
    return maxHitsUpDown_->value();
}

void DupeTab::dupeEditChange() {
    dupeButton_->setEnabled(!dupeEdit_->text().isEmpty());
}

void DupeTab::dupeEditKeyPress(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        dupeButtonClick();
    }
}

void DupeTab::dupeButtonClick() {
    if (dupeButton_->text() != kDupeCaption) {
        // Every running request stops and reports nothing more; none is waited for.
        for (dupeThread* worker : reporting_) {
            worker->abandon();
        }
        // The workers stay in workers_, so pendingRequests() still counts them, and the destructor
        // still waits for them, until their bodies have ended.
        reporting_.clear();
        currentWorker_ = nullptr;
        dupeButton_->setText(kDupeCaption);
        statsPanel_->clear();
        statusLine_.setStatusText("Ready...");
        return;
    }
    const QString mask = dupeEdit_->text();
    if (mask.isEmpty()) {
        // Reached through Enter, which calls this method directly, although the button itself is
        // disabled for an empty mask.
        messages_.showMessage(kNoMaskMessage);
        return;
    }
    dupeListView_->refresh();
    dupeListView_->clear();
    // The null list is what makes the worker run a search; an NFO request passes an empty list to
    // be filled.
    startWorker(maxHits(), mask, nullptr);
}

void DupeTab::dupeListViewDblClick() {
    const QList<QTreeWidgetItem*> selected = dupeListView_->selectedItems();
    const QString name = selected.isEmpty() ? QString() : selected.front()->text(0);
    if (name.isEmpty()) {
        messages_.showMessage(kNoMaskMessage);
        return;
    }
    // Does not look at the button's state, so an NFO request can run beside a search. The hit
    // limit of 0 has no effect, since the worker reads the limit only when searching.
    startWorker(0, name, std::make_shared<std::vector<std::string>>());
}

void DupeTab::startWorker(int maxHits, const QString& mask, dupeThread::NfoList nfoList) {
    // Read before the worker exists, so that a bad setting leaves no worker behind.
    const DupeAccount account = dupeAccountFromSettings(settings_);
    const QString server = QString::fromStdString(account.server);
    const QString user = QString::fromStdString(account.user);
    const QString password = QString::fromStdString(account.password);

    // Gets no parent: the worker deletes itself after its terminate handler has run, and that
    // handler is where the tab drops its raw pointers.
    auto* worker = new dupeThread(*this);
    worker->setOnTerminate([this](dupeThread& thread) { onDupeTerminate(thread); });
    worker->setParams(server, user, password, maxHits, mask, std::move(nfoList));
    workers_.insert(worker);
    reporting_.insert(worker);
    currentWorker_ = worker;
    dupeButton_->setText("&Abort");
    worker->start();
}

void DupeTab::onDupeTerminate(dupeThread& thread) {
    // Has to happen on every end, aborted or not, because the worker calls deleteLater() on itself
    // right after this handler and the pointer would then dangle.
    workers_.erase(&thread);
    // An aborted worker changes nothing here: a later request may own the tab by now.
    if (reporting_.erase(&thread) == 0) {
        return;
    }
    if (currentWorker_ == &thread) {
        // The set is ordered by address, so this is some worker that still reports, not
        // necessarily the one started latest.
        currentWorker_ = reporting_.empty() ? nullptr : *reporting_.begin();
    }
    // A failed request has said why already.
    const dupeThread::NfoList& nfo = thread.nfoList();
    if (nfo && !thread.failed()) {
        // The worker adds nothing to the list when no NFO is stored, and a stored but empty one
        // adds an empty string; both count as not available.
        if (nfo->empty() || nfo->front().empty()) {
            messages_.showMessage("NFO not available.");
        } else {
            TextLines lines;
            for (const std::string& item : *nfo) {
                TextLines itemLines = splitTextLines(item);
                lines.insert(lines.end(), itemLines.begin(), itemLines.end());
            }
            // The viewer is modal, so other workers may end while it is open. That is why
            // reporting_ is examined only afterwards, below, and why the thread must stay alive
            // until this handler returns.
            showNfo_(lines);
        }
    }
    dupeListView_->refresh();
    // A search still running beside an NFO request keeps the button for its Abort.
    if (reporting_.empty()) {
        dupeButton_->setText(kDupeCaption);
        statsPanel_->clear();
    }
}

// This and the next three methods are the worker's way to the screen; it stops calling them once
// abandon() has cleared its view.
void DupeTab::showStatus(const std::string& text) {
    statusLine_.setStatusText(text);
}

void DupeTab::showStats(const std::string& text) {
    statsPanel_->setText(QString::fromStdString(text));
}

void DupeTab::addHit(const QString& name, const QString& date) {
    dupeListView_->appendHit(name, date);
}

void DupeTab::showMessage(const QString& text) {
    messages_.showMessage(text.toStdString());
}

bool DupeTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dupeEdit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        dupeEditKeyPress(key);
        // Enter ends here, so it cannot also press a default button of the window.
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    if (watched == dupeListView_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The press before it has already selected the hit under the pointer.
        dupeListViewDblClick();
        // Ends the event here, so the list's own double-click handling does not run as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zembra

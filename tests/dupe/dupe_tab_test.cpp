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

#include "platform/status_line.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra {
namespace {

class RecordingStatusLine : public StatusLine {
  public:
    void setStatusText(const std::string& text) override {
        text_ = text;
        history_.push_back(text);
    }
    std::string statusText() const override { return text_; }
    const std::vector<std::string>& history() const { return history_; }

  private:
    std::string text_ = "Ready...";
    std::vector<std::string> history_;
};

class DupeTabTest : public ::testing::Test {
  protected:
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
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);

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
    QTest::keyClick(tab_.dupeEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(tab_.dupeButton()->isEnabled());
    tab_.dupeEdit()->setText("   ");
    EXPECT_TRUE(tab_.dupeButton()->isEnabled());
}

TEST_F(DupeTabTest, ArrowsStepTheHitLimitByTenWithinItsRangeAndTypingDoesNothing) {
    tab_.show();
    QSpinBox* upDown = tab_.maxHitsUpDown();
    upDown->stepUp();
    EXPECT_EQ(tab_.maxHitsEdit()->text(), "30");
    upDown->stepDown();
    upDown->stepDown();
    upDown->stepDown();
    EXPECT_EQ(tab_.maxHits(), 10);  // no wrapping at the bottom

    upDown->setValue(9990);
    upDown->stepUp();
    EXPECT_EQ(tab_.maxHitsEdit()->text(), "9999");  // no thousands separator
    upDown->stepUp();
    EXPECT_EQ(tab_.maxHits(), 9999);  // no wrapping at the top

    upDown->setValue(20);
    tab_.maxHitsEdit()->setFocus();
    QTest::keyClicks(tab_.maxHitsEdit(), "5");
    QTest::keyClick(tab_.maxHitsEdit(), Qt::Key_Backspace);
    EXPECT_EQ(tab_.maxHitsEdit()->text(), "20");
    QTest::keyClick(upDown, Qt::Key_Up);
    EXPECT_EQ(tab_.maxHits(), 30);
}

}  // namespace
}  // namespace zembra

/*
 * Tests the splash and about window, the progress window and the NFO display on their own, without
 * the main form. Modal windows go through ScriptedDialogs: a test registers a handler under the
 * dialog's object name before opening it, and the handler looks at the open window and returns its
 * result. The splash form is one window with two modes, told apart by its timer and its about
 * controls. The progress form does its work in an activation hook, so those tests put their
 * presses and checks inside the hook, where the run is still going on.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/app_test_support.h"
#include "app/artwork.h"
#include "app/nfo_display_form.h"
#include "app/progress_form.h"
#include "app/splash_form.h"
#include "nfoview/nfo_editor.h"
#include "platform/error.h"
#include "support/test_support.h"
#include "support/widget_fit.h"

namespace zembra::test {
namespace {

class SplashFormTest : public ::testing::Test {
  protected:
    // isHidden() tells whether a control was itself hidden. isVisible() would be false for every
    // child of a window that is not shown, so it could not check the controls before or after a
    // showing.
    bool aboutControlsHidden() const {
        return form.homepageLabel()->isHidden() && form.creditLabel()->isHidden() &&
               form.closeButton()->isHidden();
    }

    RecordingShell shell;
    ScriptedMessages messages;
    ScriptedDialogs dialogs;
    // Declared after the three helpers it is built with, so they are constructed before it and
    // destroyed after it.
    TsplashForm form{shell, messages, dialogs};
};

TEST_F(SplashFormTest, StartsInSplashModeWithItsControls) {
    EXPECT_EQ(form.size(), QSize(508, 216));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    auto* picture = form.findChild<QLabel*>("Image1");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixmap().size(), QSize(500, 208));
    EXPECT_NE(form.findChild<QWidget*>("splashPanel"), nullptr);
    EXPECT_EQ(form.homepageLabel()->objectName(), "zembraHomepageLabel");
    EXPECT_EQ(form.homepageLabel()->toolTip(), "Go to Zembra Homepage!");
    EXPECT_EQ(form.homepageLabel()->text(), kHomepageAddress);
    EXPECT_EQ(form.creditLabel()->objectName(), "morvelLabel");
    EXPECT_TRUE(form.creditLabel()->text().contains("Morvel"));
    EXPECT_EQ(form.closeButton()->objectName(), "CloseButton");
    EXPECT_EQ(form.closeButton()->text(), "&OK");
    EXPECT_EQ(form.timer()->interval(), 3500);
    // Building the form does not start the 3.5 seconds; showSplash() does.
    EXPECT_FALSE(form.timer()->isActive());
    EXPECT_TRUE(aboutControlsHidden());
}

TEST_F(SplashFormTest, SplashModeStartsTheTimerWhichHidesTheWindow) {
    form.showSplash();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isAboutMode());
    EXPECT_TRUE(form.timer()->isActive());

    // Calls the timer's handler directly instead of waiting 3.5 seconds for it.
    form.splashTimerTimer();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.timer()->isActive());
}

TEST_F(SplashFormTest, AboutModeShowsItsControlsAndHidesThemAgainAfterOk) {
    // Starts as false and is set in the handler, so the test also fails when the about box never
    // opens.
    bool shownInAboutMode = false;
    dialogs.on("splashForm", [&](QDialog& dialog) {
        shownInAboutMode = !aboutControlsHidden() && form.isAboutMode();
        EXPECT_FALSE(form.timer()->isActive()) << "the about box does not close by itself";
        return pressButton(dialog, "CloseButton");
    });
    form.showAbout();
    EXPECT_TRUE(shownInAboutMode);
    EXPECT_EQ(dialogs.count("splashForm"), 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The about controls must be hidden again at closing, because the same form may next be shown
    // as the splash.
    EXPECT_TRUE(aboutControlsHidden());

    // The next showing is the splash again, with its timer.
    form.showSplash();
    EXPECT_FALSE(form.isAboutMode());
    EXPECT_TRUE(form.timer()->isActive());
}

TEST_F(SplashFormTest, EscapeLeavesTheSplashAndAHiddenSplashStopsItsTimer) {
    form.showSplash();
    // A QDialog normally closes on Escape, so the form has to hold the key back while it is the
    // splash.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible()) << "Escape is ignored in splash mode";
    EXPECT_TRUE(form.timer()->isActive());

    // Hidden some other way than by the timer: the timer stops, so it cannot close the about
    // box opened afterwards.
    form.hide();
    EXPECT_FALSE(form.timer()->isActive());
    dialogs.on("splashForm", [&](QDialog& dialog) {
        EXPECT_FALSE(form.timer()->isActive());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible()) << "Escape closes the about box";
        // Escape has already closed the dialog, so its own result is passed on and no button is
        // pressed.
        return dialog.result();
    });
    form.showAbout();
    EXPECT_EQ(dialogs.count("splashForm"), 1);
    EXPECT_TRUE(aboutControlsHidden());
}

// Also run at 125 % and 200 % scaling.
TEST_F(SplashFormTest, NothingIsCutOffInTheAboutBox) {
    // The starting text is not empty, so the final comparison with "" cannot succeed unless the
    // handler has run and measured the controls.
    QString cut = "not shown";
    dialogs.on("splashForm", [&](QDialog& dialog) {
        // Lets pending layout and resize events finish, so that the final sizes are measured.
        QApplication::processEvents();
        cut = cutOffControls(dialog).join("\n");
        return pressButton(dialog, "CloseButton");
    });
    form.showAbout();
    EXPECT_EQ(cut.toStdString(), "");
}

TEST(ApplicationIcon, HasEveryHicolorSizeAndIsTheWindowsIcon) {
    const QIcon icon = zembraIcon();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // availableSizes() lists the images the icon really holds. Asking for a pixmap would not
        // do, since a missing size could be scaled down from a larger one.
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    }
    EXPECT_FALSE(icon.pixmap(48).isNull());
}

TEST_F(SplashFormTest, HomepageClickOpensTheAddressOrSaysTheBrowserFailed) {
    form.zembraHomepageLabelClick();
    // An assertion and not an expectation, because the next line reads the first element.
    ASSERT_EQ(shell.requests().size(), 1u);
    EXPECT_EQ(shell.requests()[0], (ShellRequest{ShellRequest::Verb::Open, kHomepageAddress, ""}));
    EXPECT_TRUE(messages.messages().empty());

    // From here on the shell refuses this address. The first click had to leave no message, so the
    // one expected below comes from the second.
    shell.failFor(kHomepageAddress);
    form.zembraHomepageLabelClick();
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"Unable to start web browser!"});
}

class ProgressFormTest : public ::testing::Test {
  protected:
    // One showing as the outer Create button makes it: shown, activated, then the button.
    void runShowing(std::function<void()> run) {
        // The form takes the hook's result as the outcome of the run. This wrapper returns true,
        // so a run made here counts as ended normally, even when it was cancelled on the way.
        form.setActivationHook([run = std::move(run)] {
            run();
            return true;
        });
        form.show();
        // Called directly, so the run is over when runShowing() returns. The show event queues an
        // activation of its own, which must not start the run a second time.
        form.FormActivate();
    }

    TprogressForm form;
};

TEST_F(ProgressFormTest, HasItsControls) {
    EXPECT_EQ(form.windowTitle(), "Progress");
    EXPECT_EQ(form.size(), QSize(296, 147));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    auto* background = form.findChild<QLabel*>("Image1");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->pixmap().size(), QSize(300, 150));
    EXPECT_EQ(form.progressLabel()->objectName(), "progressLabel");
    EXPECT_EQ(form.progressLabel()->text(), "Progress...");
    EXPECT_EQ(form.progressBar()->objectName(), "ProgressBar");
    EXPECT_EQ(form.progressBar()->minimum(), 0);
    EXPECT_EQ(form.progressBar()->maximum(), 100);
    EXPECT_EQ(form.cancelButton()->objectName(), "cancelButton");
    EXPECT_EQ(form.cancelButton()->text(), "&Cancel");
}

// Also run at 125 % and 200 % scaling.
TEST_F(ProgressFormTest, NothingIsCutOffDuringARun) {
    // Replaced inside the run; if the hook were never called, this text would make the comparison
    // fail.
    QString cut = "not run";
    runShowing([&] {
        form.progressBar()->setRange(0, 300);
        form.progressBar()->setValue(140);
        form.progressLabel()->setText("currently zipping disk vlt-sg02.zip");
        QApplication::processEvents();
        cut = cutOffControls(form).join("\n");
    });
    EXPECT_EQ(cut.toStdString(), "");
}

TEST_F(ProgressFormTest, CancelDuringTheRunWaitsForItsEndThenOkCloses) {
    bool openDuringRun = false;
    runShowing([&] {
        form.zippedDisks = 1;
        // During a run the press only sets the cancelled flag and the title. The run has to notice
        // the flag and end by itself, so the window must still be open on the next line.
        form.cancelButton()->click();
        openDuringRun = form.isVisible();
        EXPECT_TRUE(form.cancelled);
        EXPECT_EQ(form.windowTitle(), "aborting...");
        // Work finished after the press still counts: the 2 must survive the end of the run.
        form.zippedDisks = 2;
    });
    EXPECT_TRUE(openDuringRun);
    EXPECT_TRUE(form.isVisible());
    // The button now closes the window instead of cancelling, and its caption says so.
    EXPECT_EQ(form.cancelButton()->text(), "&OK");
    EXPECT_EQ(form.zippedDisks, 2);

    form.cancelButton()->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(ProgressFormTest, EscapeDuringTheRunIsAPressOfTheButton) {
    runShowing([&] { QTest::keyClick(&form, Qt::Key_Escape); });
    EXPECT_TRUE(form.cancelled);
    EXPECT_EQ(form.windowTitle(), "aborting...");
    EXPECT_TRUE(form.isVisible());

    // The same key again, now after the run: it acts as the OK button and closes the window.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ProgressFormTest, SecondShowingStartsAfreshAfterACancelledOne) {
    runShowing([&] {
        form.zippedDisks = 3;
        form.cancelButton()->click();
    });
    // Second press of the same button. The one inside the run asked for the abort, this one closes
    // the window.
    form.cancelButton()->click();
    ASSERT_FALSE(form.isVisible());

    // The expectations below sit inside the hook and would be skipped silently if it did not run,
    // so this flag proves that it did.
    bool checked = false;
    runShowing([&] {
        // The earlier showing left the title "aborting...", the caption "&OK", the cancelled flag
        // set and a count of 3. All four must be reset before the hook is called.
        EXPECT_EQ(form.windowTitle(), "Progress");
        EXPECT_EQ(form.cancelButton()->text(), "&Cancel");
        EXPECT_FALSE(form.cancelled);
        EXPECT_EQ(form.zippedDisks, 0);
        checked = true;
    });
    EXPECT_TRUE(checked);
    // A press after a normal end closes at once.
    form.cancelButton()->click();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ProgressFormTest, ActivationRunsOncePerShowing) {
    int runs = 0;
    runShowing([&] { ++runs; });
    // The second of three activations: runShowing() made the first, and the queued one follows
    // below. The count must stay at 1.
    form.FormActivate();
    QCoreApplication::processEvents();  // the show event's queued activation
    EXPECT_EQ(runs, 1);
}

TEST_F(ProgressFormTest, RunEndedByAnErrorKeepsCancelWhichCloses) {
    // Raised, or reported by the run itself and told by its result.
    const std::function<bool()> failingRuns[] = {
        []() -> bool { throw Error("Cannot create file"); },
        [] { return false; },
    };
    for (const std::function<bool()>& run : failingRuns) {
        // Set directly and not through runShowing(), whose wrapper reports success for a run that
        // returns.
        form.setActivationHook(run);
        form.show();
        try {
            form.FormActivate();
        } catch (const Error&) {
        }
        // Must hold after an exception as well as after a false result. If running() stayed true,
        // the press below would be taken as a request to abort and the window would stay open.
        EXPECT_FALSE(form.running());
        EXPECT_EQ(form.cancelButton()->text(), "&Cancel");
        form.cancelButton()->click();
        EXPECT_FALSE(form.isVisible());
    }
}

TEST(NfoDisplayForm, ShowsCp437LinesReadOnlyWithoutWrap) {
    ScriptedDialogs dialogs;
    TnfoDisplayForm form(dialogs);
    EXPECT_EQ(form.windowTitle(), "NFO display");
    EXPECT_EQ(form.size(), QSize(686, 447));
    // Qt's window types share bits, so testing for Qt::Tool with a plain & would also accept other
    // types. The type is masked out and compared as a whole.
    EXPECT_TRUE((form.windowFlags() & Qt::WindowType_Mask) == Qt::Tool);
    QPlainTextEdit* memo = form.memo();
    EXPECT_EQ(memo->objectName(), "nfoMemo");
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(memo->font().fixedPitch());
    EXPECT_EQ(memo->font().family(), "DejaVu Sans Mono");
    EXPECT_EQ(memo->font().pixelSize(), 13);
    EXPECT_EQ(form.memo()->cells().cellSize(), QSize(8, 16));

    QString shownText;
    dialogs.on("nfoDisplayForm", [&](QDialog& dialog) {
        // Read while the dialog is open, because showNfo() returns only after the handler has
        // closed it.
        shownText = form.memo()->toPlainText();
        dialog.reject();
        return dialog.result();
    });
    form.showNfo({"\xC9\xCD\xBB", "\xBA Foo \xBA", "\xC8\xCD\xBC"});
    EXPECT_EQ(shownText, QString::fromUtf8("╔═╗\n║ Foo ║\n╚═╝"));
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace zembra::test

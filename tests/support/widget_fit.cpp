/*
 * Reports the controls below a root widget whose text does not fit, one message per problem; an
 * empty list means none was found. cutOffControls sorts the visible widgets by class and picks a
 * measure for each: the height of wrapped text, the minimum size hint, or the text's width against
 * the room the style leaves for it. The current geometry is measured, so the window has to be
 * shown and laid out first.
 */
#include "support/widget_fit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QToolButton>

namespace zembra::test {
namespace {

// QLineEdit keeps this much room on each side of its text inside the frame.
constexpr int kLineEditTextMargin = 2;

// The class name still identifies the kind of control when no object name was set.
QString nameOf(const QWidget& widget) {
    return QString("%1 (%2)").arg(widget.objectName(), widget.metaObject()->className());
}

int lineEditTextRoom(const QLineEdit& edit) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.rect();
    // A frameless edit must pass 0, or the style would subtract a frame that is not drawn.
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    const QRect contents =
        edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins margins = edit.textMargins();
    // With contents 100 px wide and no text margins set, 96 px remain for the text.
    return contents.width() - margins.left() - margins.right() - 2 * kLineEditTextMargin;
}

int comboTextRoom(const QComboBox& combo) {
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.rect = combo.rect();
    option.editable = combo.isEditable();
    option.frame = combo.hasFrame();
    option.currentText = combo.currentText();
    option.subControls = QStyle::SC_All;
    // The edit field rectangle leaves out the drop-down arrow, which the full width of the combo
    // box would wrongly count as text room.
    return combo.style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo)
        .width();
}

int pushButtonTextRoom(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.rect = button.rect();
    option.text = button.text();
    const QRect contents =
        button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    // An icon takes its width plus 4 px from the caption: a 16 px icon leaves 20 px less.
    const int iconRoom = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
    return contents.width() - iconRoom;
}

// A caption as drawn: "&Cancel" shows as "Cancel".
QString captionText(QString text) {
    // The doubled ampersand is set aside first, or the removal would take it too. "Save && &Exit"
    // loses its mnemonic mark and ends as "Save & Exit".
    return text.replace("&&", "\x01").remove('&').replace('\x01', '&');
}

// The squeeze check of a control whose minimum size hint is its caption's size.
void checkMinimum(const QWidget& widget, QStringList& cut) {
    const QSize minimum = widget.minimumSizeHint();
    // Either dimension being too small is reported; an exact fit passes.
    if (widget.width() < minimum.width() || widget.height() < minimum.height()) {
        cut << QString("%1: %2x%3 for a caption of %4x%5")
                   .arg(nameOf(widget))
                   .arg(widget.width())
                   .arg(widget.height())
                   .arg(minimum.width())
                   .arg(minimum.height());
    }
}

void checkText(const QWidget& widget, const QString& text, int room, QStringList& cut) {
    // Measured in the widget's own font, so a changed font or style sheet on one control is taken
    // into account.
    const int needed = widget.fontMetrics().horizontalAdvance(text);
    if (needed > room) {
        cut << QString("%1: \"%2\" needs %3 px, has %4")
                   .arg(nameOf(widget), text)
                   .arg(needed)
                   .arg(room);
    }
}

}  // namespace

QStringList cutOffControls(const QWidget& root) {
    QStringList cut;
    // The search covers descendants at any depth but not root itself.
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        // Pages of a tab widget that are not current are hidden and skipped here, so a caller has
        // to select each page and check again. If root is not shown, nothing is checked.
        if (!widget->isVisible()) {
            continue;
        }
        // The order of these branches matters: tool and push buttons are also QAbstractButtons and
        // must be caught before that general branch.
        if (auto* label = qobject_cast<const QLabel*>(widget)) {
            if (label->wordWrap()) {
                // Wrapped text grows downwards, so the height needed at the label's present width
                // is what counts.
                const int needed = label->heightForWidth(label->width());
                if (label->height() < needed) {
                    cut << QString("%1: %2 px high, the wrapped text needs %3")
                               .arg(nameOf(*label))
                               .arg(label->height())
                               .arg(needed);
                }
            } else if (!label->text().isEmpty()) {
                checkMinimum(*label, cut);
            }
        } else if (auto* tool = qobject_cast<const QToolButton*>(widget)) {
            // An icon-only tool button may carry a text that is not drawn, so it is not measured.
            if (!tool->text().isEmpty() && tool->toolButtonStyle() != Qt::ToolButtonIconOnly) {
                checkMinimum(*tool, cut);
            }
        } else if (auto* push = qobject_cast<const QPushButton*>(widget)) {
            // The style's preferred button width is more than the caption needs.
            checkText(*push, captionText(push->text()), pushButtonTextRoom(*push), cut);
        } else if (qobject_cast<const QAbstractButton*>(widget) ||
                   qobject_cast<const QGroupBox*>(widget)) {
            // Reached by check boxes, radio buttons and group boxes.
            checkMinimum(*widget, cut);
        } else if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
            // An editable combo box shows its text in a child QLineEdit, which the search finds
            // separately and the next branch measures.
            if (!combo->isEditable()) {
                checkText(*combo, combo->currentText(), comboTextRoom(*combo), cut);
            }
        } else if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
            checkText(*edit, edit->text(), lineEditTextRoom(*edit), cut);
        } else if (auto* tabs = qobject_cast<const QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                const QRect tab = tabs->tabRect(i);
                // QRect::right() is left + width - 1, so in a 200 px bar a tab ending at 199 still
                // fits and one ending at 200 does not. A negative left means the bar has scrolled
                // the tab out.
                if (tab.left() < 0 || tab.right() >= tabs->width()) {
                    cut << QString("%1: tab \"%2\" lies outside the bar")
                               .arg(nameOf(*tabs), tabs->tabText(i));
                }
            }
        }
    }
    return cut;
}

}  // namespace zembra::test

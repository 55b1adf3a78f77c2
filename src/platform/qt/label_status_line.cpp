/*
 * Sets the label's text and limits how often that also costs a synchronous repaint.
 */
#include "platform/qt/label_status_line.h"

#include "platform/qt/status_text.h"

namespace zembra {

LabelStatusLine::LabelStatusLine(StatusText& label, std::chrono::milliseconds paintInterval)
    : label_(label), paintInterval_(paintInterval) {}

void LabelStatusLine::setStatusText(const std::string& text) {
    // setText schedules a paint through the event loop in any case.
    label_.setText(QString::fromStdString(text));
    const auto now = std::chrono::steady_clock::now();
    // At 40 ms, texts set at 0, 30 and 50 ms paint at once, later and at once: a deferred text
    // does not move the time.
    if (!lastImmediatePaint_ || now - *lastImmediatePaint_ >= paintInterval_) {
        label_.repaint();
        lastImmediatePaint_ = now;
    }
}

std::string LabelStatusLine::statusText() const {
    return label_.text().toStdString();
}

}  // namespace zembra

#include "platform/qt/cp437_editor.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include "platform/cp437.h"

namespace zembra {

namespace {

std::string toCp437(const QString& text) {
    return utf8ToCp437(text.toStdString());
}

}  // namespace

QFont cp437Font() {
    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    return font;
}

void makeCp437Editor(QPlainTextEdit& editor) {
    editor.setFont(cp437Font());
    // Measured by a layout, which (unlike QFontMetricsF) counts the letter spacing that an
    // NFO editor adds to keep its characters on whole pixels.
    QTextLayout layout(QString(8, ' '), editor.font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    editor.setTabStopDistance(line.cursorToX(8));
}

void setCp437Lines(QPlainTextEdit& editor, const std::vector<std::string>& lines) {
    QString text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += QString::fromStdString(cp437ToUtf8(lines[i]));
    }
    editor.setPlainText(text);
}

std::vector<std::string> cp437Lines(const QPlainTextEdit& editor) {
    // Block by block rather than toPlainText(), which turns the no-break space (byte 0xFF)
    // into a plain one.
    std::vector<std::string> lines;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        lines.push_back(toCp437(block.text()));
    }
    return lines;
}

std::vector<std::string> displayedLines(const QPlainTextEdit& editor) {
    std::vector<std::string> lines;
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(editor.document()->documentLayout());
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (layout) {
            layout->ensureBlockLayout(block);
        }
        const QTextLayout* lineLayout = block.layout();
        if (!lineLayout || lineLayout->lineCount() <= 1) {
            lines.push_back(text.toStdString());
            continue;
        }
        for (int i = 0; i < lineLayout->lineCount(); ++i) {
            const QTextLine line = lineLayout->lineAt(i);
            lines.push_back(text.mid(line.textStart(), line.textLength()).toStdString());
        }
    }
    // As in a memo, an empty last line does not count: an empty editor has no lines.
    if (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

}  // namespace zembra

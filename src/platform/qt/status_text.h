#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

namespace zembra {

// One line of text for the status bar. Unlike a QLabel, a new text never changes the widget's
// size hint and is painted at most every kPaintDelay, so thousands of texts in a row (the dupe
// worker's hits) cost neither a layout nor a paint of the window each.
class StatusText : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kPaintDelay = 30;  // milliseconds

    explicit StatusText(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QTimer paintTimer_;
};

}  // namespace zembra

// A one-line label whose text never widens the window: the text is cut at
// the right with an ellipsis where it does not fit, and the label asks for no
// width of its own. text() keeps the whole text; only the picture is cut.
#pragma once

#include "display/textline.h"

#include <QFont>
#include <QLabel>
#include <QMargins>

#include <optional>

class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The heights of QLabel's size hints, worked out again only when the text
    // changed in more than its digits or the label's look changed: a time
    // stamp written every two seconds asks the layout for its size each time.
    struct Hints
    {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        Qt::Alignment alignment;
        bool wordWrap = false;
        const QStyle* style = nullptr;
        bool everyDigit = false; // the font has all ten
        int height = 0;
        int minimumHeight = 0;
    };
    const Hints& hints() const;
    mutable std::optional<Hints> m_hints;
    // The text as painted last, laid out once.
    TextLine m_line;
    QString m_lineText;
};

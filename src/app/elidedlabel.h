// A one-line label whose text never widens the window: the text is cut at
// the right with an ellipsis where it does not fit, and the label asks for no
// width of its own. text() keeps the whole text; only the picture is cut.
#pragma once

#include <QLabel>

class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

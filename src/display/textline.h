// One line of text in a rectangle, drawn exactly as QPainter::drawText draws
// it with Qt::TextSingleLine and a vertical centring, but laid out only when
// its text, font or width changes instead of on every paint: the names,
// units and captions on the panel are painted again on every scroll and zoom
// step, but change only with a new project.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;
class QTextLayout;

class TextLine
{
public:
    TextLine();
    ~TextLine();
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    // Whether the line was laid out for text drawn with `font` into `width`;
    // the caller decides what it shows for them (an elided or fitted text).
    bool isFor(const QFont& font, qreal width) const;
    // Lays out `shown` in `shownFont`, as the line for `font` and `width`.
    void layOut(const QString& shown, const QFont& shownFont, const QFont& font, qreal width);
    // Forgets the layout, so the next isFor() is false.
    void clear();
    // The advance of the laid-out line, 0 before layOut() and for text drawn
    // through drawText.
    qreal advance() const { return m_layout ? m_advance : 0; }

    // Draws the line into `rect` with the horizontal `alignment`, centred
    // vertically, clipped to `rect` where it sticks out of it. Does nothing
    // before layOut().
    void draw(QPainter* painter, const QRectF& rect, Qt::Alignment alignment) const;

    // Where draw() with the same arguments puts ink: the glyphs' outlines as
    // placed (inside `rect` where draw clips), or, where draw hands the text
    // to drawText, `rect` with a line height around it. Empty for no text.
    QRectF inkBounds(const QPainter* painter, const QRectF& rect, Qt::Alignment alignment) const;

private:
    // The placement draw() uses: where the line starts, and whether it clips.
    struct Placement
    {
        QPointF origin;
        bool clip = false;
    };
    Placement placement(const QRectF& rect, Qt::Alignment alignment) const;
    bool drawsPlain(const QPainter* painter) const;

    std::unique_ptr<QTextLayout> m_layout; // null: nothing laid out
    QFont m_font;
    qreal m_width = -1;
    qreal m_advance = 0;
    qreal m_natural = 0;
    qreal m_height = 0;
    // The glyphs' outlines relative to the line's origin, found when first asked.
    mutable std::optional<QRectF> m_ink;
    // Text with length variants, among which drawText picks: drawn through
    // drawText, uncached, like any text on a painter with another direction.
    bool m_plain = false;
    QString m_shown;
    QFont m_shownFont;
};

#include "display/textline.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

namespace {

// A line as long as drawText makes one that must not wrap.
constexpr qreal UnlimitedWidth = 0x01000000;

} // namespace

TextLine::TextLine() = default;
TextLine::~TextLine() = default;

bool TextLine::isFor(const QFont& font, qreal width) const
{
    return width == m_width && font == m_font;
}

void TextLine::clear()
{
    m_layout.reset();
    m_width = -1;
    m_shown.clear();
    m_ink.reset();
}

void TextLine::layOut(const QString& shown, const QFont& shownFont, const QFont& font, qreal width)
{
    m_font = font;
    m_width = width;
    m_shown = shown;
    m_shownFont = shownFont;
    m_layout.reset();
    m_ink.reset();
    // U+009C separates length variants, among which drawText picks.
    m_plain = shown.contains(QChar(0x9C));
    if (shown.isEmpty() || m_plain)
        return;

    // What drawText lays out for a single line: breaks and tabs become spaces.
    QString text = shown;
    for (QChar& c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    }
    auto layout = std::make_unique<QTextLayout>(text, shownFont);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(UnlimitedWidth);
    line.setPosition({0, 0});
    layout->endLayout();
    m_advance = line.horizontalAdvance();
    m_natural = line.naturalTextWidth();
    m_height = line.ascent() + line.descent();
    m_layout = std::move(layout);
}

bool TextLine::drawsPlain(const QPainter* painter) const
{
    return !m_layout || painter->layoutDirection() != Qt::LeftToRight;
}

TextLine::Placement TextLine::placement(const QRectF& rect, Qt::Alignment alignment) const
{
    // Placed as drawText places it: the extent it reports (natural width)
    // decides about the clip, the advance where the line starts.
    const qreal yOffset = (rect.height() - m_height) / 2;
    qreal extentOffset = 0;
    qreal lineOffset = 0;
    if (alignment & Qt::AlignRight) {
        extentOffset = rect.width() - m_natural;
        lineOffset = rect.width() - m_advance;
    } else if (alignment & Qt::AlignHCenter) {
        extentOffset = (rect.width() - m_natural) / 2;
        lineOffset = (rect.width() - m_advance) / 2;
    }
    const QRectF extent(rect.x() + extentOffset, rect.y() + yOffset, m_natural, m_height);
    return {{rect.x() + lineOffset, rect.y() + yOffset}, !rect.contains(extent)};
}

void TextLine::draw(QPainter* painter, const QRectF& rect, Qt::Alignment alignment) const
{
    if (m_shown.isEmpty())
        return;
    if (drawsPlain(painter)) {
        const QFont font = painter->font();
        painter->setFont(m_shownFont);
        painter->drawText(rect, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), m_shown);
        painter->setFont(font);
        return;
    }

    const Placement at = placement(rect, alignment);
    if (at.clip) {
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
    }
    m_layout->lineAt(0).draw(painter, at.origin);
    if (at.clip)
        painter->restore();
}

QRectF TextLine::inkBounds(const QPainter* painter, const QRectF& rect,
                           Qt::Alignment alignment) const
{
    if (m_shown.isEmpty())
        return {};
    if (drawsPlain(painter)) {
        // drawText clips only text that does not fit; glyphs of text that
        // fits may still reach a little past the rectangle.
        const qreal margin = QFontMetricsF(m_shownFont).height();
        return rect.adjusted(-margin, -margin, margin, margin);
    }
    if (!m_ink) {
        QRectF ink;
        for (const QGlyphRun& run : m_layout->lineAt(0).glyphRuns())
            ink |= run.boundingRect();
        m_ink = ink;
    }
    const Placement at = placement(rect, alignment);
    const QRectF ink = m_ink->translated(at.origin);
    return at.clip ? ink & rect : ink;
}

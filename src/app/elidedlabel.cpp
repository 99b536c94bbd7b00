#include "app/elidedlabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

using namespace Qt::StringLiterals;

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    setSizePolicy(policy);
}

namespace {

// Whether two texts differ in nothing but ASCII digits in the same places.
// Digits take the script of what stands around them, so both texts split into
// the same runs of the same fonts, as long as the font has every digit.
bool differOnlyInDigits(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    const auto digit = [](QChar c) {
        return c >= u'0' && c <= u'9';
    };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !(digit(a[i]) && digit(b[i])))
            return false;
    }
    return true;
}

bool hasEveryDigit(const QFont& font)
{
    const QFontMetrics metrics(font);
    for (char16_t c = u'0'; c <= u'9'; ++c) {
        if (!metrics.inFont(QChar(c)))
            return false;
    }
    return true;
}

} // namespace

const ElidedLabel::Hints& ElidedLabel::hints() const
{
    const QString current = text();
    const bool same = m_hints && m_hints->font == font() &&
                      m_hints->contents == contentsMargins() && m_hints->margin == margin() &&
                      m_hints->indent == indent() && m_hints->alignment == alignment() &&
                      m_hints->wordWrap == wordWrap() && m_hints->style == style() &&
                      (m_hints->text == current ||
                       (m_hints->everyDigit && differOnlyInDigits(m_hints->text, current)));
    if (same) {
        m_hints->text = current;
        return *m_hints;
    }
    Hints hints;
    hints.text = current;
    hints.font = font();
    hints.contents = contentsMargins();
    hints.margin = margin();
    hints.indent = indent();
    hints.alignment = alignment();
    hints.wordWrap = wordWrap();
    hints.style = style();
    hints.everyDigit = hasEveryDigit(hints.font);
    hints.height = QLabel::sizeHint().height();
    hints.minimumHeight = QLabel::minimumSizeHint().height();
    m_hints = std::move(hints);
    return *m_hints;
}

QSize ElidedLabel::sizeHint() const
{
    return {0, hints().height};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, hints().minimumHeight};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QString line = text();
    line.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ');
    const Qt::Alignment aligned = QStyle::visualAlignment(layoutDirection(), alignment());

    // A line that fits is laid out once and drawn as drawItemText draws it:
    // the text is shaped once instead of twice (for the cut and for the
    // drawing) on each new time stamp.
    const QFont shownFont = font();
    if (line != m_lineText || !m_line.isFor(shownFont, area.width())) {
        m_lineText = line;
        m_line.layOut(line, shownFont, shownFont, area.width());
    }
    const bool vertical = (aligned & Qt::AlignVertical_Mask) == Qt::AlignVCenter;
    if (isEnabled() && vertical && m_line.advance() > 0 && m_line.advance() < area.width() - 1 &&
        painter.layoutDirection() == Qt::LeftToRight) {
        painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
        m_line.draw(&painter, QRectF(area), aligned & Qt::AlignHorizontal_Mask);
        return;
    }
    style()->drawItemText(&painter, area, aligned, palette(), isEnabled(),
                          fontMetrics().elidedText(line, Qt::ElideRight, area.width()),
                          foregroundRole());
}

#include "moc_elidedlabel.cpp"

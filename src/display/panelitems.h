// The controls of a display group, as items of the data panel's scene:
// the coloured box (Rahmen), labels, the read-only value box and the trend
// glyph. Geometry is in layout units relative to the parent item, and every
// position and size is held in single precision: the build adds up the boxes'
// heights in single precision, and the stacked boxes must end exactly where
// that running total says.
#pragma once

#include "display/textline.h"

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QImage>
#include <QRgb>
#include <QString>
#include <QTransform>

#include <functional>

// A coordinate as the panel holds it: in single precision, the precision in
// which the build adds up the boxes' heights.
inline qreal singlePrecision(qreal v)
{
    return qreal(float(v));
}

class ImageList;
class QPalette;

// Common base: a rectangle of a given size whose top-left corner is pos().
class PanelControl : public QGraphicsItem
{
public:
    explicit PanelControl(QGraphicsItem* parent);

    // Position and size in the parent's coordinates.
    QRectF geometry() const { return {pos(), m_size}; }
    void setGeometry(const QRectF& rect);
    QSizeF size() const { return m_size; }
    qreal width() const { return m_size.width(); }
    qreal height() const { return m_size.height(); }
    void setSize(const QSizeF& size);
    void setHeight(qreal height) { setSize({m_size.width(), height}); }
    void setWidth(qreal width) { setSize({width, m_size.height()}); }
    void setTop(qreal y);

    QRectF boundingRect() const override { return {QPointF(), m_size}; }

protected:
    virtual void sizeChanged() {}
    // Resizes without calling sizeChanged().
    void setSizeQuietly(const QSizeF& size);

private:
    QSizeF m_size;
};

// Rahmen: a filled rectangle with an outline. Frames aligned to the top are
// stacked downwards by their parent in creation order, each as wide as the
// parent, separated by their top margins.
class FrameItem : public PanelControl
{
public:
    enum { Type = UserType + 101 };
    explicit FrameItem(QGraphicsItem* parent);

    int type() const override { return Type; }

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& color);
    QColor strokeColor() const { return m_stroke; }
    void setStrokeColor(const QColor& color);

    qreal topMargin() const { return m_topMargin; }
    void setTopMargin(qreal margin);
    bool alignedTop() const { return m_alignTop; }
    void setAlignTop(bool align);

    // Stacks the top-aligned frames among the children of `parent`.
    static void stackChildren(QGraphicsItem* parent);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void sizeChanged() override;

private:
    void restackParent();

    QColor m_fill = Qt::white;
    QColor m_stroke = Qt::black;
    qreal m_topMargin = 0;
    bool m_alignTop = false;
};

// A one-line text label: GruppeLabel, NameLabel, EinheitLabel.
class LabelItem : public PanelControl
{
public:
    enum { Type = UserType + 102 };
    static constexpr qreal DefaultHeight = 17;

    explicit LabelItem(QGraphicsItem* parent);

    int type() const override { return Type; }

    QString text() const { return m_text; }
    void setText(const QString& text);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Where paint() on `painter` would put ink, in the label's coordinates;
    // the whole label and more while its text is not laid out for the
    // painter's font.
    QRectF paintedArea(const QPainter* painter) const;

private:
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    // The text as shown (elided where it does not fit), laid out once.
    TextLine m_line;
};

// A value as it is drawn into a box `width` wide: in `font` where it fits,
// else smaller until it fits, down to 60 % of the size. What still does not
// fit loses digits from the middle of its integer part behind a "…": the
// sign and the leading digits stay in front, the decimal separator and the
// decimals at the end.
struct FittedText
{
    QFont font;
    QString text;
};
FittedText fitValueText(const QString& text, const QFont& font, qreal width);

// WertEdit: a read-only single-line edit box that never takes the focus and
// keeps the arrow pointer.
class ValueBoxItem : public PanelControl
{
public:
    enum { Type = UserType + 103 };
    // A single-line edit box: the labels' 17-unit text line plus 5 for its
    // frame and inner margin. Rows 28 apart leave 6 between two boxes.
    static constexpr qreal DefaultHeight = 22;

    explicit ValueBoxItem(QGraphicsItem* parent);

    int type() const override { return Type; }

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The text formatValue(reading, decimalSeparator) gives; formatted only
    // when reading or separator differ from the last call's, as long as no
    // other text was set in between.
    void showReading(double reading, const QString& decimalSeparator);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    bool isReadOnly() const { return true; }

    // A reading beyond the user's limit: a thick red frame and a warning
    // triangle before the value, so the box stands out without colour too.
    void setAlarm(bool on);
    bool alarm() const { return m_alarm; }

    void setDoubleClickHandler(std::function<void()> handler)
    {
        m_onDoubleClick = std::move(handler);
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Test hook: whether the box's frame is copied from an image drawn once for its
    // place among the pixels. On by default; tests switch it off to compare
    // with the frame drawn directly.
    static void setFrameImageEnabledForTests(bool enabled);
    // Whether the last paint copied the frame from its image.
    bool frameFromImage() const { return m_frameFromImage; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void drawFrame(QPainter* painter, const QPalette& palette) const;
    void drawAlarm(QPainter* painter) const;
    bool drawFrameImage(QPainter* painter, const QPalette& palette);
    bool onPlainFill(const QPainter* painter, const QRect& pixels, QRgb& fill) const;

    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    // The reading the text shows, bit for bit, if showReading set it.
    bool m_showsReading = false;
    quint64 m_readingBits = 0;
    QString m_readingSeparator;
    // The value as fitted into the box, laid out once per value.
    TextLine m_line;
    std::function<void()> m_onDoubleClick;
    // The frame as last drawn over its group box's fill, with a margin of
    // that fill around it, and what it was drawn for.
    QImage m_frame;
    QTransform m_frameTransform;
    QSizeF m_frameSize;
    QRgb m_frameColors[3] = {};
    bool m_frameFromImage = false;
    bool m_alarm = false;
};

// TrendGlyph: shows one image of an image list stretched into its box, with
// hard pixel edges at every scale; index -1 shows nothing.
class GlyphItem : public PanelControl
{
public:
    enum { Type = UserType + 104 };
    GlyphItem(const ImageList* images, QGraphicsItem* parent);

    int type() const override { return Type; }

    int imageIndex() const { return m_imageIndex; }
    void setImageIndex(int index);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    const ImageList* m_images;
    int m_imageIndex = -1;
    // The arrow as last scaled to the screen's pixels, and for which image,
    // box and placement among the pixels.
    QImage m_scaled;
    int m_scaledIndex = -1;
    QSizeF m_scaledSize;
    QTransform m_scaledTransform;
};

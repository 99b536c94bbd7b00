/*
 * Shows the recorded history of up to four channels of one group as a chart. ChartView owns the
 * controls (range buttons, series toggles, limits editor and CSV button) and reads rows from a
 * HistoryStore opened read-only, while ChartPlot paints only what setContent hands it. A change of
 * channel, range, series or plot width calls refresh(), which queues a single read() ahead of the
 * next paint. read() turns store rows into one bucket per pixel column, adds limits and alarm
 * periods, and passes them to the plot together with any problem message. The store is reopened
 * whenever the file at the path changes identity, and series ids are cached per group index until
 * the channel, the group or the file changes.
 */
#include "chart/chartview.h"
#include "chart/chartmessages.h"

#include "chart/chartlimitsbar.h"
#include "common/channellabel.h"
#include "history/historyrows.h"
#include "history/historystore.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Waiting for the recorder's lock longer than this would stall the window;
// the next reading reads again.
constexpr int ReadBusyTimeoutMs = 100;
// The colour table, the enabling of the series buttons and toggleSeries all keep to this count.
constexpr int MaxShownSeries = 4;
// Pixels by which the lowest and highest ticks sit inside the plot frame.
constexpr int ValueInset = 4;

// One opaque colour for each shown series, in the order of m_shown: the chosen channel always
// takes the first.
constexpr QRgb SeriesColors[MaxShownSeries] = {0xFF1F5FBF, 0xFFC0392B, 0xFF2E8B3E, 0xFFB8700A};

QString seriesLabel(const ChannelKey& channel)
{
    return channelLabel(channel.name, channel.unit);
}

// The file at `path` as the system knows it, empty when there is none: a
// file moved aside and another started at the same path differ.
QByteArray fileIdentity(const QString& path)
{
#ifdef Q_OS_UNIX
    // Zero-initialised, so no field is read uninitialised when stat fails.
    struct stat st
    {};
    // On Unix a file is identified by its device and inode. A file moved aside keeps its inode, so
    // a new file at the same path compares unequal. The result is empty when stat fails.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
#else
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // Elsewhere the file's birth time, written in ISO form with milliseconds, tells one file at
    // the path from another.
    return info.fileTime(QFileDevice::FileBirthTime).toString(Qt::ISODateWithMs).toUtf8();
#endif
}

QToolButton* flatButton(const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAutoRaise(false);
    // With no focus policy, clicking a button leaves keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// --- ChartPlot ---

ChartPlot::ChartPlot(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"VerlaufPlot"_s);
    // paintEvent fills the whole rect with the base colour first, so Qt need not clear the
    // background beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(120, 100);
}

QColor ChartPlot::seriesColor(int index)
{
    // An index past the table takes its last colour, and a negative index takes its first.
    return QColor::fromRgba(SeriesColors[std::clamp(index, 0, MaxShownSeries - 1)]);
}

QColor ChartPlot::bandColor(int index)
{
    // The series' colour a third strong on white: opaque, so overlapping
    // columns and the band's outline never darken.
    const QColor c = seriesColor(index);
    const auto mix = [](int v) {
        // Each channel moves two fifths of the way from white toward the colour: a channel of 0
        // becomes 255 - 255*2/5 = 153, and 255 stays 255.
        return 255 - (255 - v) * 2 / 5;
    };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

void ChartPlot::setContent(qint64 fromMs, qint64 toMs, QList<Series> series, const QString& message)
{
    m_fromMs = fromMs;
    // An empty or reversed span is widened to one millisecond, so the time mapping never divides
    // by zero.
    m_toMs = std::max(toMs, fromMs + 1);
    m_series = std::move(series);
    m_message = message;
    update();
}

void ChartPlot::setLegend(QStringList labels)
{
    m_legend = std::move(labels);
    update();
}

// Lays the legend entries out left to right and wraps to a new row when an entry would pass the
// right edge. The first entry of a row never wraps, so an entry wider than the widget stands alone
// on its row. It returns each entry's top-left corner and writes the total height through
// `height`, which is 0 when there is no legend.
QList<QPoint> ChartPlot::legendLayout(int& height) const
{
    const QFontMetrics fm = fontMetrics();
    const int swatch = 16;
    const int rowHeight = fm.height() + 2;
    QList<QPoint> starts;
    int x = 4;
    int y = 2;
    for (const QString& label : m_legend) {
        // An entry's width is the 16-pixel swatch, a 4-pixel gap, the text, and 12 pixels before
        // the next entry.
        const int w = swatch + 4 + fm.horizontalAdvance(label) + 12;
        if (x > 4 && x + w > width()) {
            x = 4;
            y += rowHeight;
        }
        starts.append({x, y});
        x += w;
    }
    height = m_legend.isEmpty() ? 0 : y + rowHeight + 2;
    return starts;
}

// Recomputes the axes, their scales, labels and label widths, and the plot area from the current
// series, legend and size. paintEvent and plotRect both call it, so both always agree on the area.
ChartPlot::Frame ChartPlot::frame() const
{
    const QFontMetrics fm = fontMetrics();
    int legend = 0;
    legendLayout(legend);
    Frame f;
    for (qsizetype i = 0; i < m_series.size(); ++i) {
        const Series& s = m_series.at(i);
        const int axis = std::clamp(s.axis, 0, 1);
        // Axes are appended until the series' axis exists; each new axis takes its unit and
        // first-series index from the series that created it.
        while (f.axes.size() <= axis)
            f.axes.append(Axis{s.unit, int(i), {}, {}, 0});
    }
    // With no series, one empty axis remains, so a 0-to-1 scale and the frame are still drawn.
    if (f.axes.isEmpty())
        f.axes.append(Axis{});
    bool units = false;
    for (const Axis& a : std::as_const(f.axes))
        units = units || !a.unit.isEmpty();
    // Each unit stands on a line of its own above its axis.
    const int top = legend + fm.height() / 2 + 2 + (units ? fm.height() : 0);
    const int bottom = fm.height() + 6;
    const int height = this->height() - 1 - bottom - top;
    // One value tick for every two text lines of height, and at least two: 15-pixel text on a
    // 300-pixel area gives 300/30 + 1 = 11.
    const int maxTicks = std::max(2, height / (fm.height() * 2) + 1);

    // The labels first: the margins are as wide as the widest of them.
    for (qsizetype a = 0; a < f.axes.size(); ++a) {
        Axis& axis = f.axes[a];
        QList<HistoryRange> ranges;
        for (const Series& s : m_series) {
            if (std::clamp(s.axis, 0, 1) == a)
                ranges.append(s.range);
        }
        // When no bucket on this axis has a reading, both ends are NaN, and valueScale turns that
        // into 0 to 1 unless a limit sets them below.
        auto [low, high] = valueExtent(ranges);
        // A limit line stays in sight however far the readings keep from it.
        for (const Series& s : m_series) {
            if (std::clamp(s.axis, 0, 1) != a)
                continue;
            for (const std::optional<double>& limit : {s.lower, s.upper}) {
                if (!limit || !std::isfinite(*limit))
                    continue;
                // The negated comparisons are also true against NaN, so a limit alone still sets
                // both ends when there are no readings.
                if (!(*limit >= low))
                    low = *limit;
                if (!(*limit <= high))
                    high = *limit;
            }
        }
        axis.scale = valueScale(low, high, maxTicks);
        axis.labels = valueLabels(axis.scale, QLocale());
        axis.width = fm.horizontalAdvance(axis.unit);
        for (const QString& label : std::as_const(axis.labels))
            axis.width = std::max(axis.width, fm.horizontalAdvance(label));
    }
    // Half a "00.00." label plus 4 pixels, so a time label centred on the plot's edge is not cut
    // off.
    const int timeLabel = fm.horizontalAdvance(u"00.00."_s) / 2 + 4;
    const int left = std::max(f.axes.first().width + 8, timeLabel);
    // Without a second axis, the right margin needs room only for half a time label.
    const int right = f.axes.size() > 1 ? std::max(f.axes.at(1).width + 8, timeLabel) : timeLabel;
    f.area = QRect(QPoint(left, top), QPoint(width() - 1 - right, this->height() - 1 - bottom));
    return f;
}

QRect ChartPlot::plotRect() const
{
    return frame().area;
}

void ChartPlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a width change is signalled, since the read buckets rows per pixel column of the plot;
    // a height change only repaints.
    if (event->size().width() != event->oldSize().width())
        Q_EMIT widthChanged();
}

void ChartPlot::setUtcOffset(UtcOffsetFunction offset)
{
    m_offset = std::move(offset);
    update();
}

void ChartPlot::paintEvent(QPaintEvent*)
{
    // Only what was read: reading belongs to the view, before the paint.
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    paintLegend(p);
    const Frame f = frame();
    const QRect area = f.area;
    // When the area is smaller than 2 by 2 pixels, only the background and the legend are painted.
    if (area.width() >= 2 && area.height() >= 2) {
        // The lowest and highest ticks a few pixels inside the frame, so a
        // line along them is never hidden by it.
        QList<ChartMapping> mappings;
        for (const Axis& axis : f.axes) {
            mappings.append(ChartMapping(QRectF(area).adjusted(0, ValueInset, 0, -ValueInset),
                                         m_fromMs, m_toMs, axis.scale.low, axis.scale.high));
        }
        // Layers are painted in order, each covering the ones before: axes and grid, alarm
        // periods, series, limit lines, then the message on top.
        paintAxes(p, f, mappings);
        paintAlarms(p, area, mappings.first());
        paintSeries(p, area, mappings);
        paintLimits(p, area, mappings);
        if (!m_message.isEmpty()) {
            p.setPen(palette().color(QPalette::Text));
            p.drawText(area.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, m_message);
        }
    }
    // Emitted after every paint, including one whose area was too small to draw into.
    Q_EMIT paintedForTests();
}

void ChartPlot::paintLegend(QPainter& p) const
{
    const QFontMetrics fm = fontMetrics();
    int legendHeight = 0;
    const QList<QPoint> starts = legendLayout(legendHeight);
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const QPoint at = starts.at(i);
        const int mid = at.y() + fm.height() / 2;
        p.setPen(QPen(seriesColor(int(i)), 3));
        p.drawLine(at.x(), mid, at.x() + 16, mid);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QPoint(at.x() + 20, at.y() + fm.ascent()), m_legend.at(i));
    }
}

void ChartPlot::paintAxes(QPainter& p, const Frame& f, const QList<ChartMapping>& mappings) const
{
    const QFontMetrics fm = fontMetrics();
    const QLocale locale;
    const QRect& area = f.area;
    const QColor grid = palette().color(QPalette::Midlight);
    const QColor frame = palette().color(QPalette::Dark);
    const QColor text = palette().color(QPalette::Text);
    // Grid and labels of the left axis; the right one has its labels and
    // short marks on the frame.
    for (qsizetype a = 0; a < f.axes.size(); ++a) {
        const Axis& axis = f.axes.at(a);
        const bool leftAxis = a == 0;
        for (qsizetype i = 0; i < axis.scale.ticks.size(); ++i) {
            // Each axis maps its ticks through its own mapping; the left and right scales may
            // differ completely.
            const int y = int(std::lround(mappings.at(a).y(axis.scale.ticks.at(i))));
            p.setPen(leftAxis ? grid : frame);
            if (leftAxis)
                p.drawLine(area.left(), y, area.right(), y);
            else
                p.drawLine(area.right() - 4, y, area.right(), y);
            p.setPen(text);
            const QRect box = leftAxis ? QRect(0, y - fm.height() / 2, area.left() - 5, fm.height())
                                       : QRect(area.right() + 5, y - fm.height() / 2,
                                               width() - area.right() - 5, fm.height());
            p.drawText(box, (leftAxis ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       axis.labels.at(i));
        }
        if (!axis.unit.isEmpty()) {
            // Above the top label, in the colour of the axis' first series.
            p.setPen(seriesColor(axis.firstSeries));
            // The unit line sits one text line above the top tick label, which is centred on
            // area.top() + ValueInset.
            const int y = area.top() + ValueInset - fm.height() / 2 - fm.height();
            const QRect box =
                leftAxis ? QRect(0, y, area.left() - 5, fm.height())
                         : QRect(area.right() + 5, y, width() - area.right() - 5, fm.height());
            p.drawText(box, (leftAxis ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       axis.unit);
        }
    }
    // Each time label is given the width of "00.00." plus 16 pixels; the axis always allows at
    // least two ticks.
    const int maxTimeTicks = std::max(2, area.width() / (fm.horizontalAdvance(u"00.00."_s) + 16));
    for (const TimeTick& tick : timeTicks(m_fromMs, m_toMs, maxTimeTicks, m_offset, locale)) {
        // Time ticks use the first mapping; every mapping spans the same time range.
        const int x = int(std::lround(mappings.first().x(double(tick.timeMs))));
        p.setPen(grid);
        p.drawLine(x, area.top(), x, area.bottom());
        p.setPen(text);
        const int w = fm.horizontalAdvance(tick.label);
        p.drawText(QPoint(x - w / 2, area.bottom() + 4 + fm.ascent()), tick.label);
    }
    p.setPen(frame);
    p.drawRect(area);
}

void ChartPlot::paintSeries(QPainter& p, const QRect& area,
                            const QList<ChartMapping>& mappings) const
{
    // Series: band first, then the line through the means on top.
    p.save();
    // The clip starts one pixel inside the frame's left and top lines, so bands and lines do not
    // paint over them.
    p.setClipRect(area.adjusted(1, 1, 0, 0));
    QList<QLineF> pieces;
    // Series are drawn from last to first, so the first one, the chosen channel, ends up on top.
    for (qsizetype i = m_series.size() - 1; i >= 0; --i) {
        const Series& series = m_series.at(i);
        const QList<ChartSegment> segments =
            chartSegments(series.range, mappings.at(std::clamp(series.axis, 0, 1)));
        const QColor band = bandColor(int(i));
        const QColor line = seriesColor(int(i));
        for (const ChartSegment& s : segments) {
            // The band between two neighbouring buckets is a trapezoid; drawn
            // one by one they are convex, which the rasteriser fills far
            // faster than the whole band as one polygon.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(Qt::NoPen);
            p.setBrush(band);
            const qsizetype n = s.line.size();
            for (qsizetype k = 0; k + 1 < n; ++k) {
                // The band holds the n maxima forwards and then the n minima backwards, so bucket
                // k's minimum is at 2n-1-k. For n = 3 and k = 0 the quad is max0, max1, min1
                // (index 4), min0 (index 5).
                const QPointF quad[4] = {s.band.at(k), s.band.at(k + 1), s.band.at(2 * n - 2 - k),
                                         s.band.at(2 * n - 1 - k)};
                p.drawConvexPolygon(quad, 4);
            }
            p.setPen(QPen(band, 1));
            // Columns in the band colour cover single buckets and narrow peaks that no quad
            // reaches.
            p.drawLines(s.columns);
            // The line piece by piece in a one-pixel pen, which the raster
            // engine draws without building an outline: a stroked path with
            // joins through hundreds of sharp turns costs a hundred times more.
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(line, 1));
            if (n > 1) {
                pieces.clear();
                for (qsizetype k = 0; k + 1 < n; ++k)
                    pieces.append(QLineF(s.line.at(k), s.line.at(k + 1)));
                p.drawLines(pieces);
            } else if (n == 1) {
                // A lone bucket has no line piece, so a small circle marks its mean.
                p.drawEllipse(s.line.first(), 1.5, 1.5);
            }
        }
    }
    p.restore();
}

// --- ChartView ---

ChartView::ChartView(QString historyPath, QWidget* parent)
    : QWidget(parent)
    , m_path(std::move(historyPath))
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_title(new QLabel(this))
    , m_noteLabel(new QLabel(this))
    , m_back(flatButton(u"Zurück"_s, this))
    , m_csv(flatButton(u"CSV"_s, this))
    , m_limitsButton(flatButton(u"Grenzen"_s, this))
    , m_limitsBar(new ChartLimitsBar(flatButton, this))
    , m_rangeButtons(new QButtonGroup(this))
    , m_seriesScroll(new QScrollArea(this))
    , m_seriesBar(new QWidget)
    , m_seriesLayout(new QHBoxLayout(m_seriesBar))
    , m_plot(new ChartPlot(this))
{
    setObjectName(u"VerlaufChart"_s);
    setAutoFillBackground(true);
    m_title->setObjectName(u"VerlaufTitle"_s);
    m_title->setTextFormat(Qt::PlainText);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    // An ignored horizontal policy keeps a long channel label from widening the window.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_noteLabel->setObjectName(u"VerlaufHinweis"_s);
    m_noteLabel->setTextFormat(Qt::PlainText);
    m_noteLabel->setWordWrap(true);
    m_noteLabel->setContentsMargins(4, 0, 4, 0);
    // Wrapped to the panel's width, never widening it.
    m_noteLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_noteLabel->hide();
    m_back->setObjectName(u"VerlaufBackBtn"_s);
    m_back->setArrowType(Qt::LeftArrow);
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_csv->setObjectName(u"VerlaufCsvBtn"_s);
    m_limitsButton->setObjectName(u"VerlaufGrenzenBtn"_s);
    m_limitsButton->setCheckable(true);
    m_limitsBar->hide();

    auto* top = new QHBoxLayout;
    top->setContentsMargins(4, 2, 4, 2);
    top->addWidget(m_back);
    top->addWidget(m_title, 1);
    top->addWidget(m_limitsButton);
    top->addWidget(m_csv);

    auto* rangeRow = new QHBoxLayout;
    rangeRow->setContentsMargins(4, 0, 4, 0);
    rangeRow->setSpacing(2);
    const QList<ChartRangeChoice>& ranges = chartRanges();
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        QToolButton* b = flatButton(ranges.at(i).label, this);
        b->setObjectName(u"VerlaufBereich%1"_s.arg(i));
        b->setCheckable(true);
        // Seven buttons share the panel's width, however narrow: the chart
        // must never make the window wider.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setStyleSheet(u"QToolButton { padding: 2px 0px; }"_s);
        m_rangeButtons->addButton(b, int(i));
        rangeRow->addWidget(b);
    }
    // The button of the current range starts out checked; showChannel checks the opening range
    // later.
    m_rangeButtons->button(m_range)->setChecked(true);
    connect(m_rangeButtons, &QButtonGroup::idClicked, this, [this](int id) {
        // A range the user clicks is remembered; openingRange prefers it for later channels that
        // have readings in it.
        m_pickedRange = id;
        setRange(id);
    });

    m_seriesLayout->setContentsMargins(0, 0, 0, 0);
    m_seriesLayout->setSpacing(2);
    QScrollArea* seriesScroll = m_seriesScroll;
    seriesScroll->setObjectName(u"VerlaufKanaele"_s);
    seriesScroll->setFrameShape(QFrame::NoFrame);
    seriesScroll->setWidgetResizable(true);
    seriesScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    seriesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    seriesScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    seriesScroll->setWidget(m_seriesBar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(m_limitsBar);
    layout->addWidget(m_noteLabel);
    layout->addLayout(rangeRow);
    auto* seriesRow = new QHBoxLayout;
    seriesRow->setContentsMargins(4, 0, 4, 0);
    seriesRow->addWidget(seriesScroll);
    layout->addLayout(seriesRow);
    layout->addWidget(m_plot, 1);

    connect(m_back, &QToolButton::clicked, this, &ChartView::closeRequested);
    connect(m_csv, &QToolButton::clicked, this, &ChartView::exportCsv);
    connect(m_limitsButton, &QToolButton::clicked, this, &ChartView::editLimits);
    // Both applied and removed close the editor before re-emitting, so receivers already see it
    // hidden.
    connect(m_limitsBar, &ChartLimitsBar::applied, this, [this](const ChannelLimit& limit) {
        closeLimitsEditor();
        Q_EMIT limitsEdited(limit);
    });
    connect(m_limitsBar, &ChartLimitsBar::dismissed, this, &ChartView::closeLimitsEditor);
    connect(m_limitsBar, &ChartLimitsBar::removed, this, [this](const QString& kanal) {
        closeLimitsEditor();
        Q_EMIT limitsRemoved(kanal);
    });
    // A width change re-reads the rows, since the buckets are one per pixel column.
    connect(m_plot, &ChartPlot::widthChanged, this, &ChartView::refresh);
    installGestures();
}

ChartView::~ChartView() = default;

void ChartView::setUtcOffset(UtcOffsetFunction offset)
{
    m_offset = offset;
    m_plot->setUtcOffset(std::move(offset));
}

void ChartView::showChannel(const QString& source, const QString& plant,
                            const QList<ChannelKey>& group, int shown)
{
    // Cached series ids are keyed by group index, which names other channels once the source,
    // plant or group changes, so the cache is cleared then.
    if (m_source != source || m_plant != plant || m_group != group)
        m_seriesIds.clear();
    m_source = source;
    m_plant = plant;
    m_group = group;
    // Only the chosen channel is shown at first; companions are added through toggleSeries.
    m_shown = {shown};
    // The editor belongs to the channel it was opened for.
    closeLimitsEditor();
    m_zoom.reset();
    m_range = openingRange();
    if (QAbstractButton* b = m_rangeButtons->button(m_range))
        b->setChecked(true);
    updateTitle();
    rebuildSeriesButtons();
    refresh();
}

// Returns the remembered pick when the series has rows in its newest hour inside it; otherwise it
// returns the shortest range reaching back to the series' first row, or the longest range. It
// falls back to DefaultChartRange when the file cannot be opened or the series is not found.
int ChartView::openingRange()
{
    // Nothing to read is nothing recorded: the first readings show best
    // in the shortest range.
    QString problem;
    if (m_shown.isEmpty() || !ensureOpen(problem))
        return DefaultChartRange;
    const int shown = m_shown.first();
    const std::optional<qint64> id = seriesId(shown);
    if (!id)
        return DefaultChartRange;
    // The hours of the series' first and last readings.
    std::optional<SeriesInfo> info;
    for (const SeriesInfo& s : m_store->series(m_source, m_group.at(shown).channel, m_plant)) {
        if (s.id == *id)
            info = s;
    }
    if (!info)
        return DefaultChartRange;
    const qint64 now = m_clock();
    const QList<ChartRangeChoice>& ranges = chartRanges();
    // Rows of the finest tier that still keeps `from`, in [from, to].
    const auto firstRow = [&](qint64 from, qint64 to) -> std::optional<qint64> {
        // Rows are read from the finest tier still kept at `from`, since older times may survive
        // only in coarser tiers.
        const HistoryTier tier = tierFor(from, now);
        const QList<HistoryRow> rows =
            m_store->rows(*id, tier, bucketStart(from, tierBucketMs(tier)), to);
        if (rows.isEmpty())
            return std::nullopt;
        return rows.first().timeMs;
    };
    if (m_pickedRange) {
        // Anything in the picked range: its newest hour holds the newest rows.
        const qint64 from = now - ranges.at(*m_pickedRange).spanMs;
        // A series whose last reading lies before the picked range's start cannot have rows in it;
        // otherwise only the newest hour is queried instead of the whole range.
        if (info->lastMs > from &&
            firstRow(std::max(from, info->lastMs - MsPerHour), now).has_value())
            return *m_pickedRange;
    }
    // Example: with the first row three hours ago, the 15 min and 1 h ranges start after it, and 6
    // h is the first whose start reaches it, so index 2 is returned.
    const qint64 first = firstRow(info->firstMs, info->firstMs + MsPerHour).value_or(info->firstMs);
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        if (now - ranges.at(i).spanMs <= first)
            return int(i);
    }
    // A series older than every range opens on the longest one.
    return int(ranges.size() - 1);
}

void ChartView::setNote(const QString& note)
{
    // An unchanged note returns early and leaves the label untouched.
    if (m_note == note)
        return;
    m_note = note;
    m_noteLabel->setText(note);
    m_noteLabel->setVisible(!note.isEmpty());
}

void ChartView::setRecordingOff(bool off)
{
    m_recordingOff = off;
    refresh();
}

QStringList ChartView::shownUnits() const
{
    // Each unit appears once, in the order of m_shown. read() uses a unit's position here as its
    // axis, 0 for left and 1 for right.
    QStringList units;
    for (const int i : m_shown) {
        if (!units.contains(m_group.at(i).unit))
            units.append(m_group.at(i).unit);
    }
    return units;
}

void ChartView::updateTitle()
{
    if (m_shown.isEmpty())
        return;
    m_title->setText(u"Verlauf: "_s + seriesLabel(m_group.at(m_shown.first())));
    QStringList legend;
    for (const int i : std::as_const(m_shown))
        legend.append(legendLabel(i));
    m_plot->setLegend(legend);
}

void ChartView::rebuildSeriesButtons()
{
    // Each old button is deleted with its layout item; the stretch item has no widget, and
    // deleting a null pointer does nothing.
    while (QLayoutItem* item = m_seriesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList units = shownUnits();
    for (qsizetype i = 0; i < m_group.size(); ++i) {
        // The chosen channel gets no button, so it can never be deselected.
        if (!m_shown.isEmpty() && i == m_shown.first())
            continue;
        QToolButton* b = flatButton(u"+ "_s + m_group.at(i).name, m_seriesBar);
        b->setObjectName(u"VerlaufKanal%1"_s.arg(m_group.at(i).channel));
        b->setCheckable(true);
        const bool on = m_shown.contains(int(i));
        b->setChecked(on);
        const QString& unit = m_group.at(i).unit;
        // A third unit would need a third axis.
        const bool thirdUnit = !on && units.size() >= 2 && !units.contains(unit);
        // A shown series stays enabled so it can be turned off. Any other is enabled only while
        // fewer than MaxShownSeries are shown and its unit would not be a third.
        b->setEnabled(on || (m_shown.size() < MaxShownSeries && !thirdUnit));
        if (thirdUnit) {
            b->setToolTip(ChartMessages::thirdUnit(units.at(0), units.at(1), unit));
        }
        if (on) {
            // The button wears the colour its series is drawn in.
            const int index = int(m_shown.indexOf(int(i)));
            // The colour index is the series' position in m_shown, the same index paintSeries and
            // the legend use.
            b->setStyleSheet(u"QToolButton { color: %1; font-weight: bold; }"_s.arg(
                ChartPlot::seriesColor(index).name()));
        }
        connect(b, &QToolButton::clicked, this, [this, i] { toggleSeries(int(i)); });
        m_seriesLayout->addWidget(b);
    }
    m_seriesLayout->addStretch(1);
    // A group of one channel has no companions, so the row is hidden.
    m_seriesScroll->setVisible(m_group.size() > 1);
    applyTouchTargets();
    fitSeriesRow();
}

void ChartView::fitSeriesRow()
{
    // Room for the scroll bar only while the buttons are wider than the row.
    const bool bar = m_seriesBar->sizeHint().width() > m_seriesScroll->width();
    // The row is one button high, measured on the CSV button, plus 2 pixels, plus the scroll bar's
    // height only while it is needed.
    m_seriesScroll->setFixedHeight(
        std::max(m_csv->sizeHint().height(), m_csv->minimumHeight()) + 2 +
        (bar ? m_seriesScroll->horizontalScrollBar()->sizeHint().height() : 0));
}

void ChartView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void ChartView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize can change whether the buttons fit, and with it whether room for the bar is needed.
    fitSeriesRow();
}

void ChartView::toggleSeries(int groupIndex)
{
    if (groupIndex < 0 || groupIndex >= m_group.size() ||
        (!m_shown.isEmpty() && groupIndex == m_shown.first()))
        return;
    const QStringList units = shownUnits();
    // The same rules as the enabled state apply here: a request that would break them leaves
    // m_shown unchanged.
    if (m_shown.contains(groupIndex))
        m_shown.removeOne(groupIndex);
    else if (m_shown.size() < MaxShownSeries &&
             (units.size() < 2 || units.contains(m_group.at(groupIndex).unit)))
        m_shown.append(groupIndex);
    updateTitle();
    // Rebuilt after the click has been handled: the clicked button is one
    // of those replaced.
    QMetaObject::invokeMethod(this, &ChartView::rebuildSeriesButtons, Qt::QueuedConnection);
    refresh();
}

void ChartView::setRange(int index)
{
    if (index < 0 || index >= chartRanges().size())
        return;
    m_range = index;
    // A new range drops any chosen part, so the whole range is shown.
    m_zoom.reset();
    if (QAbstractButton* b = m_rangeButtons->button(index))
        b->setChecked(true);
    refresh();
}

void ChartView::refresh()
{
    // Calls coalesce: any number of refresh calls before the queued read runs lead to a single
    // read. While hidden nothing is queued and the flag stays set, so showEvent's refresh queues
    // the read.
    m_readPending = true;
    // Queued ahead of the window's next paint, which waits for the update
    // request the event loop delivers after the calls queued before it.
    if (isVisible() && !m_readQueued) {
        m_readQueued = true;
        QMetaObject::invokeMethod(this, &ChartView::readIfPending, Qt::QueuedConnection);
    }
}

void ChartView::readIfPending()
{
    m_readQueued = false;
    // Hidden by the time it runs, the read stays pending for the next show.
    if (!m_readPending || !isVisible())
        return;
    m_readPending = false;
    read();
}

void ChartView::newReading()
{
    if (!isVisible() || m_shown.isEmpty())
        return;
    // A reading that would not move the chart by a pixel column waits for
    // the next one.
    const qint64 column =
        chartRanges().at(m_range).spanMs / std::max(1, m_plot->plotRect().width());
    // Example: 24 h over 960 columns is 90,000 ms per column, so a new reading re-reads only once
    // 90 s, or the bucket width if that is wider, have passed since the last read. After a read
    // that found nothing, every reading re-reads, so the first values appear at once.
    if (m_drewNothing || m_clock() - m_readAt >= std::max(m_bucketMs, column))
        refresh();
}

bool ChartView::ensureOpen(QString& problem)
{
    const QFileInfo file(m_path);
    // Compared before each read: a damaged file is moved aside and a new
    // one started at the path, and the chart must follow to the new one.
    const QByteArray identity = fileIdentity(m_path);
    // The open store is reused while it stays open and the file at the path is still the same one.
    if (m_store && m_store->isOpen() && identity == m_storeFile)
        return true;
    m_store.reset();
    m_seriesIds.clear();
    m_storeFile.clear();
    // A symbolic link whose target is gone is reported with the target's path, instead of as
    // "nothing recorded".
    if (file.isSymLink() && !file.exists()) {
        problem = ChartMessages::danglingLink(file.fileName(),
                                              QDir::toNativeSeparators(file.symLinkTarget()));
        return false;
    }
    // A chart never creates the file.
    if (identity.isEmpty()) {
        // No file means nothing has been recorded yet, or recording is turned off.
        problem = m_recordingOff ? ChartMessages::recordingOff() : ChartMessages::nothingRecorded();
        return false;
    }
    // The store waits at most ReadBusyTimeoutMs for a lock before reporting a problem.
    auto store = std::make_unique<HistoryStore>(m_path, ReadBusyTimeoutMs);
    // Reading needs no write access: a read-only folder or a full disk still
    // shows what was recorded.
    if (StoreProblem p = store->open(HistoryStore::Access::ReadOnly)) {
        problem = ChartMessages::unreadable(p, !m_recordingOff);
        return false;
    }
    m_store = std::move(store);
    m_storeFile = identity;
    return true;
}

std::optional<qint64> ChartView::seriesId(int groupIndex)
{
    // Only found ids are cached, so a series not yet found is looked up again on each read and
    // appears once it has been recorded.
    if (const auto it = m_seriesIds.constFind(groupIndex); it != m_seriesIds.cend())
        return *it;
    const std::optional<qint64> id = m_store->findSeries(m_source, m_group.at(groupIndex), m_plant);
    if (id)
        m_seriesIds.insert(groupIndex, *id);
    return id;
}

void ChartView::read()
{
    const qint64 now = m_clock();
    m_readAt = now;
    // The range always ends at the current time; a chosen part is panned along with it.
    const TimeWindow range{now - chartRanges().at(m_range).spanMs, now};
    // A part chosen earlier stays inside the range as the range moves on.
    const TimeWindow window = m_zoom ? panWindow(*m_zoom, 0, range) : range;
    m_fromMs = window.fromMs;
    m_toMs = window.toMs;
    const int columns = std::max(1, m_plot->plotRect().width());
    // A first estimate of the bucket width, raised below to the widest bucket actually read.
    m_bucketMs = (m_toMs - m_fromMs) / columns;
    // An export holds the finest rows still kept for the range.
    m_tier = tierFor(m_fromMs, now);

    QList<ChartPlot::Series> series;
    QString problem;
    if (ensureOpen(problem)) {
        // A series of the second unit is drawn against an axis of its own.
        const QStringList units = shownUnits();
        for (const int i : std::as_const(m_shown)) {
            const QString& unit = m_group.at(i).unit;
            // The axis is the position of the series' unit among the shown units, 0 or 1.
            ChartPlot::Series s{seriesLabel(m_group.at(i)), {}, unit, int(units.indexOf(unit))};
            if (const std::optional<ChannelLimit> limit = limitFor(i)) {
                s.lower = limit->unten;
                s.upper = limit->oben;
            }
            if (const std::optional<qint64> id = seriesId(i)) {
                const HistoryTier tier = chartTier(m_fromMs, m_toMs, columns, now);
                // Reading starts at the start of the tier bucket that holds m_fromMs, so the
                // bucket straddling the left edge is read whole.
                const qint64 first = bucketStart(m_fromMs, tierBucketMs(tier));
                s.range = bucketRows(m_store->rows(*id, tier, first, m_toMs), tier, m_fromMs,
                                     m_toMs, columns);
                // Alarm periods are read only after the rows were read without a problem.
                StoreProblem p = m_store->readProblem();
                if (!p) {
                    s.alarms = m_store->alarmPeriods(*id, m_fromMs, m_toMs);
                    p = m_store->readProblem();
                }
                if (p) {
                    problem = ChartMessages::unreadable(p, !m_recordingOff);
                    // On a problem the store is dropped so the next read reopens it. The loop
                    // stops, and the series read so far are still handed to the plot with the
                    // message.
                    m_store.reset();
                    m_seriesIds.clear();
                    break;
                }
                // newReading waits at least this long before a new reading triggers another read.
                m_bucketMs = std::max(m_bucketMs, s.range.bucketMs);
            }
            series.append(std::move(s));
        }
    }
    bool any = false;
    for (const ChartPlot::Series& s : std::as_const(series)) {
        for (const HistoryBucket& b : s.range.buckets)
            any = any || b.count > 0;
    }
    // Tells newReading to re-read on every reading while nothing is drawn.
    m_drewNothing = !any;
    if (problem.isEmpty() && !any) {
        problem = ChartMessages::nothingInRange();
        // With recording off, the reason follows on a line of its own.
        if (m_recordingOff)
            problem += u"\n"_s + ChartMessages::recordingOff();
    }
    // An empty problem means the plot shows no message over the series.
    m_plot->setContent(m_fromMs, m_toMs, std::move(series), problem);
    Q_EMIT readForTests();
}

#include "moc_chartview.cpp"

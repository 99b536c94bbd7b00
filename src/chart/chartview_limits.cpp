// The chart's limits: the editor of the opened channel's limits, the limit
// lines of the shown series and the shading of the times a series was
// beyond them.
#include "chart/chartlimitsbar.h"
#include "chart/chartview.h"
#include "common/channellabel.h"

#include <QPainter>
#include <QToolButton>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Thick enough to stand out from the grid, dashed to stand apart from the
// series' own line of the same colour.
constexpr int LimitLineWidth = 2;
// The solid strip along the plot's top edge over an alarm.
constexpr int AlarmStripHeight = 4;
// An alarm of a few seconds in a year's range still shows.
constexpr int MinAlarmWidth = 3;

} // namespace

QColor ChartPlot::alarmColor()
{
    // Purple: none of the series' colours, and told apart by its hatching
    // by anyone who cannot tell the colours.
    return QColor(0x9B, 0x1F, 0xB0);
}

void ChartPlot::paintAlarms(QPainter& p, const QRect& area, const ChartMapping& mapping) const
{
    p.save();
    p.setClipRect(area.adjusted(1, 1, 0, 0));
    p.setRenderHint(QPainter::Antialiasing, false);
    QColor wash = alarmColor();
    wash.setAlpha(40);
    QColor lines = alarmColor();
    lines.setAlpha(170);
    const QBrush hatch(lines, Qt::BDiagPattern);
    for (const Series& s : m_series) {
        for (const AlarmPeriod& period : s.alarms) {
            const double from = std::max(mapping.x(double(period.startMs)), double(area.left()));
            const double to = period.endMs
                                  ? std::min(mapping.x(double(*period.endMs)), area.right() + 1.0)
                                  : area.right() + 1.0;
            if (to < area.left() || from > area.right() + 1)
                continue;
            const int left = int(std::floor(from));
            const int right = std::max(int(std::ceil(to)), left + MinAlarmWidth);
            const QRect band(left, area.top(), right - left, area.height());
            p.fillRect(band, wash);
            p.fillRect(band, hatch);
            p.fillRect(QRect(left, area.top(), right - left, AlarmStripHeight), alarmColor());
        }
    }
    p.restore();
}

void ChartPlot::paintLimits(QPainter& p, const QRect& area,
                            const QList<ChartMapping>& mappings) const
{
    p.save();
    p.setClipRect(area.adjusted(1, 1, 0, 0));
    p.setRenderHint(QPainter::Antialiasing, false);
    for (qsizetype i = 0; i < m_series.size(); ++i) {
        const Series& s = m_series.at(i);
        const ChartMapping& mapping = mappings.at(std::clamp(s.axis, 0, 1));
        const QColor colour = seriesColor(int(i));
        for (const std::optional<double>& limit : {s.lower, s.upper}) {
            if (!limit || !std::isfinite(*limit))
                continue;
            const int y = int(std::lround(mapping.y(*limit)));
            QPen pen(colour, LimitLineWidth, Qt::DashLine);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawLine(area.left() + 1, y, area.right(), y);
        }
    }
    p.restore();
}

void ChartView::setLimits(QList<ChannelLimit> limits)
{
    if (m_limits == limits)
        return;
    m_limits = std::move(limits);
    updateTitle();
    refresh();
}

QString ChartView::legendLabel(int groupIndex) const
{
    const ChannelKey& channel = m_group.at(groupIndex);
    QString label = channelLabel(channel.name, channel.unit);
    const std::optional<ChannelLimit> limit = limitFor(groupIndex);
    if (!limit)
        return label;
    // The dashed lines of the series' colour are its limits; the legend
    // says which and where, the plot has no room for words.
    const QLocale locale;
    QStringList sides;
    if (limit->unten)
        sides.append(u"unten "_s +
                     locale.toString(*limit->unten, 'g', QLocale::FloatingPointShortest));
    if (limit->oben)
        sides.append(u"oben "_s +
                     locale.toString(*limit->oben, 'g', QLocale::FloatingPointShortest));
    return label + u" – Grenze "_s + sides.join(u", "_s);
}

std::optional<ChannelLimit> ChartView::limitFor(int groupIndex) const
{
    if (groupIndex < 0 || groupIndex >= m_group.size())
        return std::nullopt;
    const ChannelKey& channel = m_group.at(groupIndex);
    const QString kanal = channelLabel(channel.name, channel.unit);
    // The plant's identity starts with the project's name.
    const QString projekt = m_plant.section(QChar(u'\n'), 0, 0);
    std::optional<ChannelLimit> found;
    for (const ChannelLimit& limit : m_limits) {
        if (limit.kanal != kanal)
            continue;
        if (!projekt.isEmpty() && limit.projekt == projekt)
            return limit;
        if (limit.projekt.isEmpty() && !found)
            found = limit;
    }
    return found;
}

bool ChartView::closeLimitsEditor()
{
    const bool open = !m_limitsBar->isHidden();
    m_limitsButton->setChecked(false);
    m_limitsBar->hide();
    return open;
}

void ChartView::editLimits()
{
    if (m_limitsBar->isVisible() || m_shown.isEmpty()) {
        closeLimitsEditor();
        return;
    }
    const ChannelKey& channel = m_group.at(m_shown.first());
    m_limitsBar->edit(channelLabel(channel.name, channel.unit), limitFor(m_shown.first()));
    m_limitsButton->setChecked(true);
    m_limitsBar->show();
}

// The value history: the window names the shown channels after each project
// reply and hands the shown values of each values reply to the recorder.
// Its messages go into the reply log; they are no request failures.
#include "app/davirarmainform.h"

#include "app/replylog.h"
#include "chart/chartview.h"
#include "history/historyrecorder.h"
#include "link/valuesreply.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The channels on the panel, group by group, in the order the series
// record them.
QList<std::size_t> shownChannels(const MeasurementState& s)
{
    QList<std::size_t> channels;
    for (int i = 1; i <= s.Ndisp; ++i) {
        const TDispRec& group = s.Disp.at(std::size_t(i));
        for (int j = 1; j <= group.Anzahl; ++j)
            channels.append(std::size_t(group.Kanal.at(std::size_t(j))));
    }
    return channels;
}

} // namespace

void TDavirarMainForm::startHistory(const QString& path)
{
    if (!m_recordHistory)
        return;
    m_history = new HistoryRecorder(path, this);
    m_history->setObjectName(u"HistoryRecorder"_s);
    connect(m_history, &HistoryRecorder::paused, this,
            [this](const QString& message, bool announce) {
                m_historyProblem = message;
                if (announce)
                    m_replyLog->append(message);
            });
    connect(m_history, &HistoryRecorder::resumed, this, [this] { m_historyProblem.clear(); });
    connect(m_history, &HistoryRecorder::notice, this,
            [this](const QString& message) { m_replyLog->append(message); });
    // The chart is made after the recorder; the first note comes with a
    // reply, when both are there.
    connect(m_history, &HistoryRecorder::clockNote, this, [this](const QString& note) {
        if (m_chart)
            m_chart->setNote(note);
    });
}

void TDavirarMainForm::historySeriesShown()
{
    if (!m_history)
        return;
    const MeasurementState& s = state();
    SeriesSetKey key{s.ProjektUrl, {}, plantIdentity(s.Projekt, s.Geraet)};
    for (const std::size_t k : shownChannels(s))
        key.channels.append(ChannelKey{int(k), s.Name.at(k), s.Einheit.at(k)});
    m_history->setSeries(key);
}

void TDavirarMainForm::recordShownValues(const ValueReadings& content)
{
    // A reply without values adds no reading; one without a time stamp is
    // recorded at the time it arrived.
    if (!m_history || !content.values)
        return;
    // A channel this reply gave no number keeps its old value on the panel,
    // but has no reading.
    constexpr double None = std::numeric_limits<double>::quiet_NaN();
    QList<double> values;
    values.reserve(MaxKanal);
    for (const std::size_t k : shownChannels(state()))
        values.append(k < content.received.size() && content.received.test(k) ? state().Wert.at(k)
                                                                              : None);
    // A reply that gave none of them a number (its time element at or past
    // the end of its array) is no reading at all.
    if (std::any_of(values.cbegin(), values.cend(), [](double v) { return !std::isnan(v); }))
        m_history->record(content.utcMs, std::move(values));
}

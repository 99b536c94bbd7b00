// The value history: the window names the shown channels after each project
// reply and hands the shown values of each values reply to the recorder.
// Its messages go into the reply log; they are no request failures.
#include "app/davirarmainform.h"

#include "app/replylog.h"
#include "history/historyrecorder.h"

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
}

void TDavirarMainForm::historySeriesShown()
{
    if (!m_history)
        return;
    SeriesSetKey key{ProjektUrl, {}, plantIdentity(Projekt, Geraet)};
    for (const std::size_t k : shownChannels(state()))
        key.channels.append(ChannelKey{int(k), Name.at(k), Einheit.at(k)});
    m_history->setSeries(key);
}

void TDavirarMainForm::recordShownValues(const ValuesReplyContent& content)
{
    // A reply without values or without a time stamp adds no reading.
    if (!m_history || !content.values || !content.utcMs)
        return;
    QList<double> values;
    values.reserve(MaxKanal);
    for (const std::size_t k : shownChannels(state()))
        values.append(Wert.at(k));
    if (!values.isEmpty())
        m_history->record(*content.utcMs, std::move(values));
}

// The chart's CSV export: the shown range of the shown series, written to a
// file the user picks.
#include "chart/chartmessages.h"
#include "chart/chartview.h"

#include "chart/chartcsv.h"
#include "history/historystore.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// The dialog opens in the documents folder, or in the home folder where
// there is none; never in whatever folder the program was started from.
QString csvExportFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

void ChartView::exportCsv()
{
    const QString name = m_shown.isEmpty() ? QString() : m_group.at(m_shown.first()).name;
    const QString suggestion = csvFileSuggestion(name, csvExportFolder());
    const QString path = m_chooseCsvPath
                             ? m_chooseCsvPath(suggestion)
                             : QFileDialog::getSaveFileName(this, u"Verlauf als CSV speichern"_s,
                                                            suggestion, u"CSV-Dateien (*.csv)"_s);
    if (!path.isEmpty())
        writeCsv(path);
}

bool ChartView::writeCsv(const QString& path)
{
    // The range the plot shows once the read a change queued has run.
    if (m_readPending) {
        m_readPending = false;
        read();
    }
    QString problem;
    QList<CsvSeries> series;
    if (ensureOpen(problem)) {
        for (const int i : std::as_const(m_shown)) {
            const ChannelKey& channel = m_group.at(i);
            CsvSeries s{channel.name, channel.unit, {}};
            // Either the series was just looked for, or its rows just read:
            // the store's last read is this one.
            const std::optional<qint64> id = seriesId(i);
            QList<AlarmPeriod> alarms;
            if (id) {
                s.rows = m_store->rows(*id, m_tier, m_fromMs, m_toMs);
                if (!m_store->readProblem())
                    alarms = m_store->alarmPeriods(*id, m_fromMs, m_toMs);
            }
            // The column of a series that never had a limit would be empty.
            if (limitFor(i) || !alarms.isEmpty())
                s.alarms = std::move(alarms);
            if (const StoreProblem& p = m_store->readProblem()) {
                // Nothing read is no export: a header alone, or part of the
                // range, must not take the place of a file that held it all.
                problem = ChartMessages::csvUnreadable(p.detail, QFileInfo::exists(path));
                m_store.reset();
                m_seriesIds.clear();
                break;
            }
            series.append(std::move(s));
        }
    } else if (QFileInfo::exists(m_path)) {
        problem += u". "_s + ChartMessages::csvUntouched(QFileInfo::exists(path));
    }
    if (problem.isEmpty()) {
        // With a byte order mark spreadsheet programs read "°C" and the
        // umlauts as UTF-8.
        const QByteArray text =
            "\xEF\xBB\xBF" + chartCsv(series, m_tier, QLocale(), m_offset).toUtf8();
        QSaveFile file(path);
        // Unbuffered: a disk that fills up part-way shows as a short write
        // here, where a buffered flush would lose it and commit the rest.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            problem = ChartMessages::csvCannotCreate(file.errorString());
        else if (file.write(text) != text.size() || !file.commit())
            problem = ChartMessages::csvWriteFailed(file.errorString());
    }
    if (problem.isEmpty())
        return true;
    if (!m_error) {
        m_error = new QMessageBox(QMessageBox::Warning, u"Verlauf"_s, {}, QMessageBox::Ok, this);
        m_error->setObjectName(u"VerlaufCsvFehler"_s);
    }
    m_error->setText(ChartMessages::csvNotSaved(QFileInfo(path).fileName()));
    m_error->setInformativeText(problem);
    m_error->open();
    return false;
}

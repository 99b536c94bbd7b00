// The chart's CSV export: the shown range of the shown series, written to a
// file the user picks.
#include "chart/chartview.h"

#include "chart/chartcsv.h"
#include "history/historystore.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

using namespace Qt::StringLiterals;

void ChartView::exportCsv()
{
    QString path;
    if (m_chooseCsvPath) {
        path = m_chooseCsvPath();
    } else {
        const QString name = m_shown.isEmpty() ? u"verlauf"_s : m_group.at(m_shown.first()).name;
        path = QFileDialog::getSaveFileName(this, u"Verlauf als CSV speichern"_s, name + u".csv"_s,
                                            u"CSV-Dateien (*.csv)"_s);
    }
    if (!path.isEmpty())
        writeCsv(path);
}

bool ChartView::writeCsv(const QString& path)
{
    QString problem;
    QList<CsvSeries> series;
    if (ensureOpen(problem)) {
        for (const int i : std::as_const(m_shown)) {
            const ChannelKey& channel = m_group.at(i);
            CsvSeries s{channel.name, channel.unit, {}};
            if (const std::optional<qint64> id = seriesId(i))
                s.rows = m_store->rows(*id, m_tier, m_fromMs, m_toMs);
            series.append(std::move(s));
        }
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
            problem = u"Die Datei kann dort nicht angelegt werden (%1)."_s.arg(file.errorString());
        else if (file.write(text) != text.size() || !file.commit())
            problem = u"Beim Schreiben ging etwas schief, vielleicht ist der Datenträger voll "
                      "(%1)."_s.arg(file.errorString());
    }
    if (problem.isEmpty())
        return true;
    if (!m_error) {
        m_error = new QMessageBox(QMessageBox::Warning, u"Verlauf"_s, {}, QMessageBox::Ok, this);
        m_error->setObjectName(u"VerlaufCsvFehler"_s);
    }
    m_error->setText(
        u"Die CSV-Datei „%1“ wurde nicht gespeichert."_s.arg(QFileInfo(path).fileName()));
    m_error->setInformativeText(problem);
    m_error->open();
    return false;
}

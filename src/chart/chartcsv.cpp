#include "chart/chartcsv.h"

#include "display/valueformat.h"

#include <QMap>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A number with the locale's separator and without grouping or exponent
// where the value allows; `digits` significant digits.
QString csvNumber(double value, int digits, const QString& separator)
{
    if (!std::isfinite(value))
        return {};
    QString text = QString::number(value, 'g', digits);
    text.replace(u'.', separator);
    return text;
}

} // namespace

QString chartCsv(const QList<CsvSeries>& series, HistoryTier tier, const QLocale& locale,
                 const ChartUtcOffset& offset)
{
    const bool aggregated = tier != HistoryTier::Full;
    const QString separator = locale.decimalPoint();
    const QString timeSep = timeSeparator(locale);
    // Readings are stored in double precision, minute and hour rows in single.
    const int digits = aggregated ? 7 : 15;

    QString text = u"Zeit"_s;
    for (const CsvSeries& s : series) {
        const QString column = s.unit.isEmpty() ? s.name : s.name + u" ["_s + s.unit + u']';
        if (aggregated)
            text += u';' + column + u" Minimum;"_s + column + u" Maximum;"_s + column +
                    u" Mittelwert"_s;
        else
            text += u';' + column;
    }
    text += u"\r\n"_s;

    QMap<qint64, QList<const HistoryRow*>> lines;
    for (qsizetype i = 0; i < series.size(); ++i) {
        for (const HistoryRow& row : series.at(i).rows) {
            QList<const HistoryRow*>& line = lines[row.timeMs];
            line.resize(series.size(), nullptr);
            line[i] = &row;
        }
    }
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        const TDateTime day =
            UnixEpochDay +
            double(it.key() + qint64(offset(it.key() / 1000)) * 1000) / double(MsPerDay);
        text += formatTimestamp(day, timeSep);
        for (const HistoryRow* row : it.value()) {
            if (aggregated) {
                text += u';' + (row ? csvNumber(row->min, digits, separator) : QString()) + u';' +
                        (row ? csvNumber(row->max, digits, separator) : QString()) + u';' +
                        (row ? csvNumber(row->mean, digits, separator) : QString());
            } else {
                text += u';' + (row ? csvNumber(row->mean, digits, separator) : QString());
            }
        }
        text += u"\r\n"_s;
    }
    return text;
}

#include "chart/chartcsv.h"

#include "common/channellabel.h"
#include "display/valueformat.h"
#include "history/historyrows.h"

#include <QDir>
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

// A cell of text from elsewhere. Spreadsheet programs run a cell starting
// with one of these as a formula; numbers never pass through here, so a
// negative value stays a number.
QString csvTextCell(const QString& text)
{
    static const QString formulaStarts = u"=+-@\t\r"_s;
    QString cell = !text.isEmpty() && formulaStarts.contains(text.front()) ? u'\'' + text : text;
    if (cell.contains(u';') || cell.contains(u'"') || cell.contains(u'\r') ||
        cell.contains(u'\n')) {
        cell.replace(u'"', u"\"\""_s);
        cell = u'"' + cell + u'"';
    }
    return cell;
}

// "+01:00", "-03:30"; seconds only where a zone's offset has them.
QString csvUtcOffset(int seconds)
{
    const int magnitude = std::abs(seconds);
    QString text = u"%1%2:%3"_s.arg(seconds < 0 ? u"-"_s : u"+"_s)
                       .arg(magnitude / 3600, 2, 10, QChar(u'0'))
                       .arg(magnitude / 60 % 60, 2, 10, QChar(u'0'));
    if (magnitude % 60 != 0)
        text += u":%1"_s.arg(magnitude % 60, 2, 10, QChar(u'0'));
    return text;
}

} // namespace

QString chartCsv(const QList<CsvSeries>& series, HistoryTier tier, const QLocale& locale,
                 const UtcOffsetFunction& offset)
{
    const bool aggregated = tier != HistoryTier::Full;
    const QString separator = locale.decimalPoint();
    const QString timeSep = timeSeparator(locale);
    // Readings are stored in double precision, minute and hour rows in single.
    const int digits = aggregated ? 7 : 15;

    QString text = u"Zeit;UTC-Versatz"_s;
    for (const CsvSeries& s : series) {
        const QString column = channelLabel(s.name, s.unit);
        if (aggregated) {
            for (const QString& part : {u" Minimum"_s, u" Maximum"_s, u" Mittelwert"_s})
                text += u';' + csvTextCell(column + part);
        } else {
            text += u';' + csvTextCell(column);
        }
    }
    for (const CsvSeries& s : series) {
        if (s.alarms)
            text += u';' + csvTextCell(channelLabel(s.name, s.unit) + u" Grenzwert"_s);
    }
    text += u"\r\n"_s;
    // A reading is an instant; a minute or hour row stands for its bucket.
    const qint64 rowLength = std::max<qint64>(tierBucketMs(tier), 1);

    QMap<qint64, QList<const HistoryRow*>> lines;
    for (qsizetype i = 0; i < series.size(); ++i) {
        for (const HistoryRow& row : series.at(i).rows) {
            QList<const HistoryRow*>& line = lines[row.timeMs];
            line.resize(series.size(), nullptr);
            line[i] = &row;
        }
    }
    for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
        const int offsetS = offset(it.key() / 1000);
        const TDateTime day =
            UnixEpochDay + double(it.key() + qint64(offsetS) * 1000) / double(MsPerDay);
        text += formatTimestamp(day, timeSep) + u';' + csvUtcOffset(offsetS);
        for (const HistoryRow* row : it.value()) {
            if (aggregated) {
                text += u';' + (row ? csvNumber(row->min, digits, separator) : QString()) + u';' +
                        (row ? csvNumber(row->max, digits, separator) : QString()) + u';' +
                        (row ? csvNumber(row->mean, digits, separator) : QString());
            } else {
                text += u';' + (row ? csvNumber(row->mean, digits, separator) : QString());
            }
        }
        for (qsizetype i = 0; i < series.size(); ++i) {
            const std::optional<QList<AlarmPeriod>>& alarms = series.at(i).alarms;
            if (!alarms)
                continue;
            const bool beyond =
                it.value().at(i) && alarmDuring(*alarms, it.key(), it.key() + rowLength);
            text += beyond ? u";ja"_s : u";"_s;
        }
        text += u"\r\n"_s;
    }
    return text;
}

QString csvFileSuggestion(const QString& channelName, const QString& folder)
{
    // Room for ".csv" and for copies numbered by a file manager within the
    // 255 bytes most file systems allow a name.
    constexpr qsizetype MaxBaseBytes = 120;
    // Separators of any system the file may travel to, and what Windows
    // refuses in a name.
    static const QString forbidden = u"/\\:*?\"<>|"_s;
    const auto unwanted = [](char32_t c) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format: // direction overrides can disguise the extension
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return c < 0x10000 && forbidden.contains(QChar(char16_t(c)));
        }
    };

    // Each run of unwanted characters, and each "..", becomes one '_'.
    const QList<uint> codes = channelName.toUcs4();
    QString base;
    bool gap = false;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes.at(i);
        const bool dots = c == u'.' && ((i + 1 < codes.size() && codes.at(i + 1) == u'.') ||
                                        (i > 0 && codes.at(i - 1) == u'.'));
        if (dots || unwanted(c)) {
            gap = true;
            continue;
        }
        if (gap)
            base += u'_';
        gap = false;
        base += QString::fromUcs4(&c, 1);
    }

    const auto trimmed = [](QString s) {
        static const QString edges = u"._"_s;
        qsizetype from = 0;
        while (from < s.size() && (edges.contains(s.at(from)) || s.at(from).isSpace()))
            ++from;
        qsizetype to = s.size();
        while (to > from && (edges.contains(s.at(to - 1)) || s.at(to - 1).isSpace()))
            --to;
        return s.mid(from, to - from);
    };
    base = trimmed(base);
    if (base.toUtf8().size() > MaxBaseBytes) {
        QString cut;
        qsizetype bytes = 0;
        for (const char32_t c : base.toUcs4()) {
            const QString one = QString::fromUcs4(&c, 1);
            bytes += one.toUtf8().size();
            if (bytes > MaxBaseBytes)
                break;
            cut += one;
        }
        base = trimmed(cut);
    }
    if (base.isEmpty())
        base = u"verlauf"_s;
    return QDir(folder).filePath(base + u".csv"_s);
}

#include "display/valueformat.h"

#include "common/failuremessages.h"

#include <QDate>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

constexpr int SignificantDigits = 18;
constexpr int Decimals = 2;

constexpr qint64 MsecsPerDay = 86'400'000;

} // namespace

QString formatValue(double value, const QString& decimalSeparator)
{
    if (std::isnan(value))
        return u"NAN"_s;
    if (std::isinf(value))
        return value < 0 ? u"-INF"_s : u"INF"_s;

    // 18 significant digits of the magnitude: "d.ddddddddddddddddde+XX".
    std::array<char, 40> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.*e", SignificantDigits - 1, std::fabs(value));
    std::array<char, SignificantDigits> digits{};
    digits[0] = buffer[0];
    for (int i = 1; i < SignificantDigits; ++i)
        digits[std::size_t(i)] = buffer[std::size_t(i) + 1];
    const int exponent = std::atoi(buffer.data() + SignificantDigits + 2);

    // The digits up to the second decimal, as one decimal integer; the next
    // digit decides, so halves go away from zero.
    const int kept = exponent + 1 + Decimals;
    QByteArray integer;
    if (kept > 0) {
        for (int i = 0; i < kept; ++i)
            integer.append(i < SignificantDigits ? digits[std::size_t(i)] : '0');
    }
    const bool roundUp = kept >= 0 && kept < SignificantDigits && digits[std::size_t(kept)] >= '5';
    if (roundUp) {
        int i = int(integer.size()) - 1;
        while (i >= 0 && integer[i] == '9')
            integer[i--] = '0';
        if (i >= 0)
            ++integer[i];
        else
            integer.prepend('1');
    }
    while (integer.size() < Decimals + 1)
        integer.prepend('0');

    const bool zero = integer.count('0') == integer.size();
    QString text;
    if (value < 0 && !zero)
        text += u'-';
    text += QString::fromLatin1(integer.left(integer.size() - Decimals));
    text += decimalSeparator;
    text += QString::fromLatin1(integer.right(Decimals));
    return text;
}

QString formatValue(double value, const QLocale& locale)
{
    return formatValue(value, locale.decimalPoint());
}

QString timeSeparator(const QLocale& locale)
{
    // The first run of characters between the hour and the minute field.
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype hour = format.indexOf(u'h', 0, Qt::CaseInsensitive);
    if (hour < 0)
        return u":"_s;
    qsizetype start = hour;
    while (start < format.size() && format.at(start).toLower() == u'h')
        ++start;
    qsizetype end = start;
    while (end < format.size() && format.at(end) != u'm')
        ++end;
    QString separator = format.mid(start, end - start);
    separator.remove(u'\'');
    return separator.isEmpty() || end == format.size() ? u":"_s : separator;
}

QString formatTimestamp(TDateTime dateTime, const QString& separator)
{
    if (!(dateTime >= FirstDay && dateTime < EndDay))
        throw std::out_of_range(FailureMessages::rangeError().toStdString());

    // Whole milliseconds first, so 23:59:59.9996 is the next midnight; the
    // fraction of a negative day count is still the time of that day.
    const auto msecs = qint64(std::nearbyint(dateTime * double(MsecsPerDay)));
    const qint64 day = msecs / MsecsPerDay;
    const qint64 time = std::llabs(msecs % MsecsPerDay);
    const QDate date = QDate(1899, 12, 30).addDays(day);
    const qint64 seconds = time / 1000;

    auto two = [](qint64 n) {
        return QString::number(n).rightJustified(2, u'0');
    };
    return two(date.day()) + u'.' + two(date.month()) + u'.' +
           QString::number(date.year()).rightJustified(4, u'0') + u' ' + two(seconds / 3600) +
           separator + two(seconds / 60 % 60) + separator + two(seconds % 60);
}

QString formatTimestamp(TDateTime dateTime, const QLocale& locale)
{
    return formatTimestamp(dateTime, timeSeparator(locale));
}

#include "display/valueformat.h"

#include "common/failuremessages.h"

#include <QDate>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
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

    // 18 significant digits of the magnitude, "d.ddddddddddddddddde+XX",
    // rounded exactly with ties to even as printf("%.17e") rounds them, but
    // with no regard to the process locale and without printf's
    // multiple-precision arithmetic.
    std::array<char, 40> buffer{};
    std::to_chars(buffer.data(), buffer.data() + buffer.size() - 1, std::fabs(value),
                  std::chars_format::scientific, SignificantDigits - 1);
    std::array<char, SignificantDigits> digits{};
    digits[0] = buffer[0];
    for (int i = 1; i < SignificantDigits; ++i)
        digits[std::size_t(i)] = buffer[std::size_t(i) + 1];
    const int exponent = std::atoi(buffer.data() + SignificantDigits + 2);

    // The digits up to the second decimal, as one decimal integer; the next
    // digit decides, so halves go away from zero. Written from `Slack` on,
    // so a carry and leading zeros go in front.
    constexpr int Slack = Decimals + 2;
    const int kept = exponent + 1 + Decimals;
    std::array<char, Slack + std::numeric_limits<double>::max_exponent10 + 1 + Decimals> integer{};
    int first = Slack;
    int end = Slack;
    for (int i = 0; i < kept; ++i)
        integer[std::size_t(end++)] = i < SignificantDigits ? digits[std::size_t(i)] : '0';
    const bool roundUp = kept >= 0 && kept < SignificantDigits && digits[std::size_t(kept)] >= '5';
    if (roundUp) {
        int i = end - 1;
        while (i >= first && integer[std::size_t(i)] == '9')
            integer[std::size_t(i--)] = '0';
        if (i >= first)
            ++integer[std::size_t(i)];
        else
            integer[std::size_t(--first)] = '1';
    }
    while (end - first < Decimals + 1)
        integer[std::size_t(--first)] = '0';

    const bool zero = std::all_of(integer.begin() + first, integer.begin() + end,
                                  [](char c) { return c == '0'; });
    const QLatin1StringView whole(integer.data() + first, end - first - Decimals);
    const QLatin1StringView fraction(integer.data() + end - Decimals, Decimals);
    QString text;
    text.reserve(1 + whole.size() + decimalSeparator.size() + Decimals);
    if (value < 0 && !zero)
        text += u'-';
    text += whole;
    text += decimalSeparator;
    text += fraction;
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

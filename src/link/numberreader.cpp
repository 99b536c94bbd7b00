#include "link/numberreader.h"

#include <QLocale>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Checks the whole text against: spaces, sign, digits with an optional "."
// and fraction (at least one digit on either side), an optional exponent,
// spaces. Gives the number part without the spaces, or nothing.
std::optional<QByteArray> numberPart(const QByteArray& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;

    qsizetype at = begin;
    if (at < end && (text[at] == '+' || text[at] == '-'))
        ++at;
    qsizetype digits = 0;
    for (; at < end && isAsciiDigit(text[at]); ++at)
        ++digits;
    if (at < end && text[at] == '.') {
        for (++at; at < end && isAsciiDigit(text[at]); ++at)
            ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (at < end && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < end && (text[at] == '+' || text[at] == '-'))
            ++at;
        const qsizetype exponentStart = at;
        while (at < end && isAsciiDigit(text[at]))
            ++at;
        if (at == exponentStart)
            return std::nullopt;
    }
    if (at != end)
        return std::nullopt;
    return text.mid(begin, end - begin);
}

// The process locale may use a decimal comma (the application sets it from
// the environment); replies always use ".".
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

} // namespace

long double readNumber(const QString& text)
{
    QString normalized = text;
    const qsizetype comma = normalized.indexOf(u',');
    if (comma >= 0)
        normalized[comma] = u'.';
    // JSON numbers arrive as text with the user's decimal mark; some locales
    // (Arabic, Persian) use one that is neither "." nor ",".
    const QString mark = QLocale().decimalPoint();
    if (mark != u"." && mark != u"," && !normalized.contains(u'.')) {
        const qsizetype at = normalized.indexOf(mark);
        if (at >= 0)
            normalized.replace(at, mark.size(), u"."_s);
    }

    // Characters outside Latin-1 become "?", which no number contains.
    const std::optional<QByteArray> number = numberPart(normalized.toLatin1());
    const locale_t locale = cLocale();
    if (!number || locale == locale_t{})
        return 0;
    // Beyond the extended range this gives an infinity, below it zero.
    return strtold_l(number->constData(), nullptr, locale);
}

long double readCheckedNumber(const char* text)
{
    // Up to 19 digits with a power of ten up to 27 either way: both are
    // exact in the extended type, so one multiplication or division, rounded
    // once, gives the number exactly as strtold rounds it.
    const char* at = text;
    const bool negative = *at == '-';
    if (negative || *at == '+')
        ++at;
    std::uint64_t digits = 0;
    int count = 0;
    int scale = 0;
    bool point = false;
    for (; isAsciiDigit(*at) || (*at == '.' && !point); ++at) {
        if (*at == '.') {
            point = true;
            continue;
        }
        if (count > 0 || *at != '0')
            ++count;
        digits = digits * 10 + std::uint64_t(*at - '0');
        if (point)
            --scale;
    }
    int exponent = 0;
    bool exact = count <= 19;
    if (*at == 'e' || *at == 'E') {
        ++at;
        const bool down = *at == '-';
        if (down || *at == '+')
            ++at;
        for (; isAsciiDigit(*at) && exponent < 1000; ++at)
            exponent = exponent * 10 + (*at - '0');
        exponent = down ? -exponent : exponent;
    }
    scale += exponent;
    if (exact && *at == '\0' && scale >= -27 && scale <= 27) {
        long double power = 1;
        for (int i = 0; i < (scale < 0 ? -scale : scale); ++i)
            power *= 10;
        const long double magnitude = scale < 0 ? static_cast<long double>(digits) / power
                                                : static_cast<long double>(digits) * power;
        return negative ? -magnitude : magnitude;
    }

    const locale_t locale = cLocale();
    if (locale == locale_t{})
        return 0;
    return strtold_l(text, nullptr, locale);
}

#include "link/numberreader.h"

#include <QLocale>

#include <clocale>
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
    const locale_t locale = cLocale();
    if (locale == locale_t{})
        return 0;
    return strtold_l(text, nullptr, locale);
}

/*
 * Turns the limit editor's three text fields into a ChannelLimit, and a limit back into fields.
 * Numbers are read first in the given locale and then in the C locale, both with group separators
 * rejected. readLimitFields stops at the first field it cannot accept and returns that message
 * instead of a limit.
 */
#include "chart/limitinput.h"
#include "chart/chartmessages.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// "1.000" would be a thousand in German and one in English: a group
// separator is taken for nobody's, so the point can be the decimal one.
QLocale strict(QLocale locale)
{
    // Omitting separators when formatting means limitFields writes text that number() reads back
    // with the same locale.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

std::optional<double> number(const QString& text, const QLocale& locale)
{
    bool ok = false;
    double value = strict(locale).toDouble(text, &ok);
    // In German "40.5" fails here because the point is the group separator; the C locale then
    // reads it as 40.5.
    if (!ok)
        value = strict(QLocale::c()).toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::variant<ChannelLimit, QString> readLimitFields(const LimitFields& fields, const QString& kanal,
                                                    const QString& projekt, const QLocale& locale)
{
    ChannelLimit limit{kanal, projekt, {}, {}, 0};
    // The sample number the messages show, written in the user's own notation.
    const QString example = strict(locale).toString(40.5);
    for (const auto& [text, name, side] :
         {std::tuple{fields.unten.trimmed(), u"unten"_s, &limit.unten},
          std::tuple{fields.oben.trimmed(), u"oben"_s, &limit.oben}}) {
        // An empty side stays unwatched. The first side that does not parse returns its message
        // before the upper side is read.
        if (text.isEmpty())
            continue;
        *side = number(text, locale);
        if (!*side)
            return ChartMessages::limitNoNumber(name, text, example);
    }
    if (!limit.unten && !limit.oben)
        return ChartMessages::limitMissing();
    // Equal values fail too: the lower limit must lie strictly below the upper.
    if (limit.unten && limit.oben && *limit.unten >= *limit.oben)
        return ChartMessages::limitOrder(strict(locale).toString(*limit.unten),
                                         strict(locale).toString(*limit.oben));
    const QString delay = fields.verzoegerung.trimmed();
    if (!delay.isEmpty()) {
        bool ok = false;
        const int seconds = delay.toInt(&ok);
        // toInt takes only a whole number, so "1.5" or "10 s" fails. An empty field leaves the
        // delay at 0.
        if (!ok || seconds < 0 || seconds > MaxLimitDelaySeconds)
            return ChartMessages::limitDelay(MaxLimitDelaySeconds, delay);
        limit.verzoegerungSekunden = seconds;
    }
    return limit;
}

LimitFields limitFields(const std::optional<ChannelLimit>& limit, const QLocale& locale)
{
    if (!limit)
        return {};
    const auto text = [&](const std::optional<double>& v) {
        return v ? strict(locale).toString(*v, 'g', QLocale::FloatingPointShortest) : QString();
    };
    // The delay is always written out, as "0" for none.
    return {text(limit->unten), text(limit->oben), QString::number(limit->verzoegerungSekunden)};
}

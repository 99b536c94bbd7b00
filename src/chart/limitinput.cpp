#include "chart/limitinput.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// "1.000" would be a thousand in German and one in English: a group
// separator is taken for nobody's, so the point can be the decimal one.
QLocale strict(QLocale locale)
{
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

std::optional<double> number(const QString& text, const QLocale& locale)
{
    bool ok = false;
    double value = strict(locale).toDouble(text, &ok);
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
    const QString example = strict(locale).toString(40.5);
    for (const auto& [text, name, side] :
         {std::tuple{fields.unten.trimmed(), u"unten"_s, &limit.unten},
          std::tuple{fields.oben.trimmed(), u"oben"_s, &limit.oben}}) {
        if (text.isEmpty())
            continue;
        *side = number(text, locale);
        if (!*side)
            return u"„%1“ ist keine Zahl: „%2“. Bitte eine Zahl wie %3 eingeben oder das Feld "
                   "leer lassen."_s.arg(name, text, example);
    }
    if (!limit.unten && !limit.oben)
        return u"Keine Grenze eingegeben. Bitte „unten“, „oben“ oder beide ausfüllen; "
               "„Entfernen“ nimmt die Grenzen des Kanals weg."_s;
    if (limit.unten && limit.oben && *limit.unten >= *limit.oben)
        return u"„unten“ (%1) muss kleiner sein als „oben“ (%2). Bitte die Werte "
               "berichtigen."_s.arg(strict(locale).toString(*limit.unten),
                                    strict(locale).toString(*limit.oben));
    const QString delay = fields.verzoegerung.trimmed();
    if (!delay.isEmpty()) {
        bool ok = false;
        const int seconds = delay.toInt(&ok);
        if (!ok || seconds < 0 || seconds > MaxLimitDelaySeconds)
            return u"„Verzögerung (s)“ muss eine ganze Zahl von 0 bis %1 Sekunden sein, nicht "
                   "„%2“. Leer heißt 0: Alarm sofort."_s.arg(MaxLimitDelaySeconds)
                       .arg(delay);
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
    return {text(limit->unten), text(limit->oben), QString::number(limit->verzoegerungSekunden)};
}

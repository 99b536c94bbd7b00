// What the user types into the chart's limit editor, read into a limit:
// numbers in the locale's format (a point is taken as the decimal point
// too), a side left empty is not watched, the delay in whole seconds.
#pragma once

#include "common/channellimit.h"

#include <QLocale>

#include <variant>

struct LimitFields
{
    QString unten;
    QString oben;
    QString verzoegerung;
};

// The limit of `kanal` (for `projekt`, empty: every plant) the fields
// describe, or a German message saying what is wrong and what to do.
std::variant<ChannelLimit, QString> readLimitFields(const LimitFields& fields, const QString& kanal,
                                                    const QString& projekt, const QLocale& locale);

// The fields showing `limit` (empty fields: none).
LimitFields limitFields(const std::optional<ChannelLimit>& limit, const QLocale& locale);

// The longest delay the editor takes: a day.
inline constexpr int MaxLimitDelaySeconds = 86'400;

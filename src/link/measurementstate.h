// The measurement state of the main window: channel table, display groups,
// header texts and the request cycle's counters and flags (PollCycle). The
// controls that show the groups, and the panel's zoom state, are the data
// panel's (display/datapanel.h).
// Tables are indexed from 1; element 0 is never used.
#pragma once

#include "common/datetime.h"
#include "link/pollcycle.h"

#include <QChar>
#include <QString>

#include <array>
#include <bitset>
#include <cstdint>

inline constexpr int MaxKanal = 64;
inline constexpr int TableSize = MaxKanal + 1;

// One display group: its member channels. The controls that show it are
// the data panel's, which builds them from these numbers; ClearDisplay
// destroys them and leaves the numbers as they are.
struct TDispRec
{
    std::int32_t Anzahl = 0;
    std::array<std::int32_t, TableSize> Kanal{};
};

// Number format for reading replies: the user's locale with "." as the decimal separator.
struct TFormatSettings
{
    QChar DecimalSeparator = u'.';
};

struct MeasurementState : PollCycle
{
    // Channel table, channels 1..64.
    std::array<QString, TableSize> Name;
    std::array<QString, TableSize> Einheit;
    std::array<QString, TableSize> Gruppe;
    std::array<double, TableSize> Wert{};
    std::array<double, TableSize> Trend{};

    // Display groups 1..Ndisp.
    std::array<TDispRec, TableSize> Disp{};
    std::int32_t Ndisp = 0;

    std::int32_t Nabfrage = 0;
    // Channels whose number beyond the double range the reply log has told
    // of, as long as they keep sending one (link/outofrangenotices.h).
    std::bitset<TableSize> outOfRangeTold;

    TDateTime tdWerte = 0.0;

    QString Geraet;
    QString Messung;
    QString Projekt;

    QString URL;
    QString ProjektUrl;
    QString ConfFileName;

    TFormatSettings MyFormatSettings;
};

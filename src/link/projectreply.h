// The project description reply: header texts and the channel table.
#pragma once

#include "link/measurementstate.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// What a project reply describes. Channel j is element j-1 of the three
// lists. In a valid description they have the same length (at most 64), and
// Gruppe holds the captions: the group text up to its first ";", or the unit.
struct ProjectDescription
{
    QString Geraet;
    QString Messung;
    QString Projekt;
    QStringList Name;
    QStringList Einheit;
    QStringList Gruppe;
};

struct ProjectReplyFailure
{
    QString message;
    // How far the reply had been read when it failed, to be stored as a valid
    // one is: the header texts, and the channels as far as they were read
    // (Name may hold one channel more than Einheit, and Einheit one more than
    // Gruppe). Nothing when the body held no JSON value.
    std::optional<ProjectDescription> readSoFar;
};

using ProjectReplyResult = std::variant<ProjectDescription, ProjectReplyFailure>;

// Reads the reply body (UTF-8). The "Verbindungsfehler:" failure quotes the
// body as text.
ProjectReplyResult parseProjectReply(QByteArrayView utf8);

// Stores the header texts and the channels of `description` into `state`:
// Name, Einheit and Gruppe as far as they go, and Trend := 0 of every channel
// that has its caption. Channels beyond them keep what they hold.
void storeProjectDescription(MeasurementState& state, const ProjectDescription& description);

// The display groups of a project: channels with equal captions, the groups
// in the order their captions first occur, members in channel order.
#pragma once

#include "link/measurementstate.h"

#include <QList>

struct ProjectDescription;

// The member channels (numbered from 1) of each group, group 1 first. A
// channel with an empty caption belongs to none. Captions match exactly:
// case and blanks count.
QList<QList<int>> groupChannels(const ProjectDescription& description);

// Ndisp, and Anzahl and Kanal of groups 1 to Ndisp, from `groups` (at most 64).
// Member entries beyond Anzahl keep what they hold.
void storeGroups(MeasurementState& state, const QList<QList<int>>& groups);

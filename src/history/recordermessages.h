// What the history layer tells the user, in German: what happened to the
// history file and what the user can do; the database's own text follows in
// parentheses. The store's short reasons go into those parentheses too.
#pragma once

#include "history/historystore.h"

#include <QString>

// Recording stopped because of `problem` with the file at `path`.
QString pauseMessage(const StoreProblem& problem, const QString& path);
// A damaged file was moved to `aside`; recording goes on in a new one.
QString damagedMessage(const QString& path, const QString& aside, const StoreProblem& found);
// The file at `path` was deleted, moved or replaced while it was open;
// recording goes on in the file now at `path`, a new one when `created`.
QString fileGoneMessage(const QString& path, bool created);
// Readings were left out because the file is written too slowly.
QString queueFullMessage(const QString& path);

// The store's reasons, as a StoreProblem's detail.
QString newerFormatDetail(int version);
QString fileMissingDetail();
QString readOnlyDetail();
QString seriesSetMissingDetail(qint64 setId);

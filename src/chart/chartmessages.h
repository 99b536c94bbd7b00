// The chart's words for the user: why there is nothing to show, why an
// export or a limit was not taken, and what a disabled control means.
#pragma once

#include <QString>

struct StoreProblem;

namespace ChartMessages {

QString recordingOff();
// A failed open or read of the history file; the database's words in
// parentheses. `recording`: this program records into the file.
QString unreadable(const StoreProblem& p, bool recording);
QString unitName(const QString& unit);
QString thirdUnit(const QString& first, const QString& second, const QString& third);
QString danglingLink(const QString& link, const QString& target);
QString nothingRecorded();
QString nothingInRange();

// CSV export: `fileExists` says whether the user's file was there before.
QString csvUntouched(bool fileExists);
QString csvUnreadable(const QString& detail, bool fileExists);
QString csvCannotCreate(const QString& reason);
QString csvWriteFailed(const QString& reason);
QString csvNotSaved(const QString& fileName);

// The limits editor.
QString limitNoNumber(const QString& field, const QString& text, const QString& example);
QString limitMissing();
QString limitOrder(const QString& unten, const QString& oben);
QString limitDelay(int maxSeconds, const QString& text);

} // namespace ChartMessages

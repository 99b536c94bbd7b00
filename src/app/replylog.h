// Memo1, the reply log of the settings screen, kept cheap whatever a source
// sends: one message shows at most a few thousand characters (a broken page
// of a megabyte in one line would otherwise take the text layout minutes),
// and the log keeps only its most recent messages.
#pragma once

#include <QString>

#include <deque>

class QPlainTextEdit;

class ReplyLog
{
public:
    static constexpr qsizetype ShownCharacters = 4000;
    static constexpr int KeptMessages = 500;

    explicit ReplyLog(QPlainTextEdit* memo);

    // The message as the log shows it: whole when short enough, otherwise its
    // beginning and its full length, "… (1.048.000 Zeichen)".
    static QString shown(const QString& message);

    void append(const QString& message);
    void clear();

private:
    QPlainTextEdit* m_memo;
    // Lines (text blocks) of each message kept, oldest first.
    std::deque<int> m_blocks;
};

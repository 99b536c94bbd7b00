#include "app/replylog.h"

#include <QLocale>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace Qt::StringLiterals;

ReplyLog::ReplyLog(QPlainTextEdit* memo)
    : m_memo(memo)
{
    // A word longer than the line still wraps, so no line is wider than the
    // log and a long line costs no more to lay out than many short ones.
    m_memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

QString ReplyLog::shown(const QString& message)
{
    if (message.size() <= ShownCharacters)
        return message;
    qsizetype cut = ShownCharacters;
    // Never split a surrogate pair.
    if (message.at(cut - 1).isHighSurrogate())
        --cut;
    return message.left(cut) + u"… (%1 Zeichen)"_s.arg(QLocale().toString(message.size()));
}

void ReplyLog::append(const QString& message)
{
    QTextDocument* document = m_memo->document();
    // Memo1 may have been cleared behind the log's back.
    if (document->isEmpty())
        m_blocks.clear();
    const int blocksBefore = m_blocks.empty() ? 0 : document->blockCount();
    m_memo->appendPlainText(shown(message));
    m_blocks.push_back(document->blockCount() - blocksBefore);

    if (m_blocks.size() <= KeptMessages)
        return;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, m_blocks.front());
    cursor.removeSelectedText();
    m_blocks.pop_front();
}

void ReplyLog::clear()
{
    m_memo->clear();
    m_blocks.clear();
}

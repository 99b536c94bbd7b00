// One running program per data folder. A second start on the same folder
// would poll the same logger a second time and write into the same history;
// it asks the running program to bring its window to the front instead and
// ends. The lock file in the data folder says who runs; a local socket named
// after the data folder carries the request.
#pragma once

#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTextStream;
class QWidget;

// The socket on which the program holding the lock takes requests to show
// its window: in the runtime folder when there is one, else in the data
// folder. Named after the data folder, so programs on different data folders
// never meet. Empty when neither place gives a path short enough for a local
// socket's address.
QString showRequestSocketPath(const QString& dataFolder, const QString& runtimeFolder);

enum class ShowAnswer {
    Shown,        // the running program's window is in sight and in front
    NotShown,     // it answered, but its window could not be shown
    NoAnswer,     // it took the request but did not answer in time
    NotListening, // nobody listens (yet, or any more)
};

// Asks the program listening on `socketPath` to show its window and waits
// up to `timeoutMs` for its answer.
ShowAnswer askToShow(const QString& socketPath, int timeoutMs);

// Takes show requests while it lives; `show` brings the window to the front
// and says whether it is in sight. Needs the application object for its
// socket notifier.
class ShowRequestListener
{
public:
    ShowRequestListener(const QString& socketPath, std::function<bool()> show);
    ~ShowRequestListener();
    ShowRequestListener(const ShowRequestListener&) = delete;
    ShowRequestListener& operator=(const ShowRequestListener&) = delete;

    bool isListening() const { return m_fd >= 0; }

private:
    void answerRequest();

    QString m_path;
    std::function<bool()> m_show;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Shows `window` where the user sees it: out of the task bar if minimised
// (keeping it maximised or full-screen if it was), raised and activated.
bool bringToFront(QWidget& window);

class SingleInstance
{
public:
    // Creates the data folder, where the lock file lives.
    SingleInstance(const QString& dataFolder, const QString& runtimeFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the data folder's lock. When another running program holds it,
    // asks that one to show its window, writes one line about it to `out`
    // (or, when it did not answer, to `err`) and returns the exit code. A
    // holder that does not listen yet or any more (it is opening or closing
    // its window) gets up to `timeoutMs` to let the lock go. A lock that
    // cannot be taken for any other reason does not stop the start: the
    // window reports a data folder it cannot use.
    std::optional<int> claim(QTextStream& out, QTextStream& err, int timeoutMs = 10000);

    // Takes show requests while the returned listener lives; nothing when
    // this program does not hold the lock.
    std::unique_ptr<ShowRequestListener> listen(std::function<bool()> show) const;

    // Gives the lock up at once, for an end that skips destructors.
    void release();

private:
    QLockFile m_lock;
    QString m_socketPath;
};

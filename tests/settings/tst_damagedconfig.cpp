// Damaged configuration files: the window still starts, takes from the file
// what it can read, and its next save loses nothing: every line that holds
// no key the program owns stays as it was, byte for byte, the keys the
// program owns carry what the window shows, the file reads back to the same
// state, and a second save leaves it as it is. Where the configuration is no
// regular file at all, the window starts at once and leaves it alone.
#include "app/davirarmainform.h"
#include "heldtimer.h"
#include "scriptedtransport.h"
#include "settings/configfile.h"
#include "settings/defaults.h"
#include "settings/inifile.h"
#include "temphome.h"
#include "testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// What the data folder holds besides the value history, which the program
// records whatever became of its configuration.
QStringList writtenBesideTheHistory(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                               QDir::NoDotAndDotDot);
    names.removeIf([](const QString& name) { return name.startsWith(u"verlauf.sqlite"_s); });
    return names;
}

const QString ProjectReply =
    uR"({"projekt":"P","messung":"M","geraet":"G","name":["a"],"einheit":["°C"]})"_s;
const QString ValuesReply = uR"({"tidx":0,"aktwerte":[1700000000,1]})"_s;

// The window on a scripted transport: a damaged file may well lead to the
// device's own address, which must never be contacted.
struct Window
{
    Window()
    {
        auto scripted = std::make_unique<ScriptedTransport>();
        transport = scripted.get();
        form = std::make_unique<TDavirarMainForm>(std::move(scripted));
        holdPollTimer(*form);
    }

    // A valid project and its values: the window saves its configuration.
    void loadProject()
    {
        QCOMPARE(transport->requests.size(), 1);
        transport->reply(200, ProjectReply);
        QVERIFY(form->state().ProjektGueltig);
        transport->reply(200, ValuesReply);
        QCOMPARE(form->state().Nfehler, 0);
    }

    HistoryTable history() const
    {
        const auto cell = [this](int r, int c) {
            const QTableWidgetItem* item = form->HistoryGrid->item(r, c);
            return item ? item->text() : QString();
        };
        HistoryTable table;
        for (int r = 0; r < form->HistoryGrid->rowCount(); ++r)
            table.append(HistoryEntry{cell(r, 0), cell(r, 1), cell(r, 2)});
        return table;
    }

    QStringList addresses() const
    {
        QStringList urls;
        for (const HistoryEntry& entry : history())
            urls.append(entry.url);
        return urls;
    }

    ScriptedTransport* transport = nullptr;
    std::unique_ptr<TDavirarMainForm> form;
};

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray fixture(const QString& name)
{
    const QString path = QFINDTESTDATA(u"../data/config/damaged/"_s + name);
    const QByteArray bytes = readBytes(path);
    if (bytes.isEmpty())
        qFatal("fixture %s is missing", qPrintable(path));
    return bytes;
}

// The whole file decodes without a broken character, and holds no NUL and
// no other control character besides the line breaks and tabs.
bool isCleanText(const QByteArray& bytes)
{
    auto encoding = QStringConverter::Utf8;
    QByteArrayView text = bytes;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        encoding = bytes.startsWith("\xFF") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        text = text.sliced(2);
        if (text.size() % 2 != 0)
            return false;
    }
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless |
                                         QStringConverter::Flag::ConvertInvalidToNull);
    const QString decoded = decoder.decode(text);
    if (decoder.hasError())
        return false;
    return std::none_of(decoded.begin(), decoded.end(), [](QChar c) {
        return c.unicode() < 0x20 && c != u'\r' && c != u'\n' && c != u'\t';
    });
}

// The lines of a file as bytes, each without its line break; in a UTF-16
// file cut at the line feed code unit.
QList<QByteArray> linesOf(const QByteArray& bytes)
{
    const bool littleEndian = bytes.startsWith("\xFF\xFE");
    const bool utf16 = littleEndian || bytes.startsWith("\xFE\xFF");
    const QByteArray lineFeed = !utf16         ? QByteArray("\n")
                                : littleEndian ? QByteArray("\n\0", 2)
                                               : QByteArray("\0\n", 2);
    QList<QByteArray> lines;
    qsizetype start = utf16 ? 2 : 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf(lineFeed, start);
        while (utf16 && end >= 0 && (end - start) % 2 != 0)
            end = bytes.indexOf(lineFeed, end + 1);
        if (end < 0)
            end = bytes.size();
        lines.append(bytes.sliced(start, end - start));
        start = end + lineFeed.size();
    }
    return lines;
}

// Whether the line sets one of the keys the program writes itself, which it
// may rewrite. Key names are ASCII, so every other byte may read as Latin-1.
bool holdsProgramKey(const QByteArray& line, bool utf16)
{
    static const QRegularExpression programKey(
        u"^\\s*(url|nhistory|projekt\\d+|messung\\d+|url\\d+)\\s*="_s,
        QRegularExpression::CaseInsensitiveOption);
    QString text;
    if (utf16) {
        for (qsizetype i = 0; i + 1 < line.size(); i += 2)
            text += QChar(char16_t(line.at(i) == 0 ? uchar(line.at(i + 1)) : uchar(line.at(i))));
    } else {
        text = QString::fromLatin1(line);
    }
    return programKey.match(text).hasMatch();
}

// Ends the whole run when a step takes too long or takes too much memory: a
// load that waits on a pipe, or reads a device that never ends, would
// otherwise hang the suite or use up the machine's memory.
class Watchdog
{
public:
    Watchdog(const char* step, std::chrono::milliseconds limit, qint64 memoryLimit)
        : m_thread([=, this] { watch(step, limit, memoryLimit); })
    {}
    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

private:
    static qint64 residentBytes()
    {
        QFile statm(u"/proc/self/statm"_s);
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
    }

    void watch(const char* step, std::chrono::milliseconds limit, qint64 memoryLimit)
    {
        const qint64 before = residentBytes();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            if (std::chrono::steady_clock::now() > deadline)
                qFatal("%s did not end within %lld ms", step, qint64(limit.count()));
            if (residentBytes() - before > memoryLimit)
                qFatal("%s took more than %lld MB of memory", step, memoryLimit >> 20);
            m_wake.wait_for(lock, std::chrono::milliseconds(20));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

QByteArray rowKeys(int from, int to)
{
    QByteArray keys;
    for (int r = from; r < to; ++r)
        keys += "projekt" + QByteArray::number(r) + "=\nmessung" + QByteArray::number(r) +
                "=\nurl" + QByteArray::number(r) + "=\n";
    return keys;
}

} // namespace

class TestDamagedConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsAndSavesClean_data();
    void startsAndSavesClean();
    void configThatIsAFolderIsLeftAlone();
    void configThatIsNoRegularFileIsLeftAlone_data();
    void configThatIsNoRegularFileIsLeftAlone();
    void controlCharactersFromAReplyStayOutOfTheFile();
};

void TestDamagedConfig::startsAndSavesClean_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<QString>("url");           // the address the window starts with
    QTest::addColumn<QStringList>("addresses"); // the address column of the history
    QTest::addColumn<QByteArray>("saved");      // the file after the next save

    const QString device = DefaultDeviceUrl.toString();

    QTest::addRow("binary garbage")
        << fixture(u"garbage.ini"_s) << device << QStringList{device, QString(), QString()}
        << fixture(u"garbage.ref"_s);
    QTest::addRow("no [cfg] section")
        << fixture(u"no-section.ini"_s) << device << QStringList{device, QString(), QString()}
        << fixture(u"no-section.ref"_s);
    // The first of two keys counts, as with the Windows functions; the
    // later ones are kept as the foreign lines they are.
    QTest::addRow("duplicate keys")
        << fixture(u"duplicates.ini"_s) << u"http://127.0.0.1:9/erste"_s
        << QStringList{u"http://127.0.0.1:9/erste"_s, u"http://127.0.0.1:9/b"_s}
        << fixture(u"duplicates.ref"_s);
    QTest::addRow("keys without \"=\"")
        << fixture(u"no-equals.ini"_s) << u"http://127.0.0.1:9/ohne"_s
        << QStringList{u"http://127.0.0.1:9/ohne"_s, QString(), QString()}
        << fixture(u"no-equals.ref"_s);
    QTest::addRow("NUL bytes") << fixture(u"nul.ini"_s) << u"http://127.0.0.1:9/nul"_s
                               << QStringList{u"http://127.0.0.1:9/nul"_s,
                                              u"http://127.0.0.1:9/b"_s}
                               << fixture(u"nul.ref"_s);
    QTest::addRow("UTF-16 with an odd byte count")
        << fixture(u"utf16-odd.ini"_s) << u"http://127.0.0.1:9/wärme"_s
        << QStringList{u"http://127.0.0.1:9/wärme"_s} << fixture(u"utf16-odd.ref"_s);
    QTest::addRow("nhistory negative")
        << fixture(u"nhistory-negative.ini"_s) << u"http://127.0.0.1:9/a"_s
        << QStringList{u"http://127.0.0.1:9/a"_s} << fixture(u"nhistory-negative.ref"_s);

    {
        const QByteArray url = "http://127.0.0.1:9/viele";
        QStringList addresses(999);
        addresses[0] = QString::fromUtf8(url);
        addresses[1] = u"http://127.0.0.1:9/zwei"_s;
        QTest::addRow("nhistory huge")
            << "[cfg]\nurl=" + url + "\nnhistory=2147483647\nurl0=" + url +
                   "\nurl1=http://127.0.0.1:9/zwei\n"
            << QString::fromUtf8(url) << addresses
            << "[cfg]\nurl=" + url + "\nnhistory=999\nurl0=" + url +
                   "\nurl1=http://127.0.0.1:9/"
                   "zwei\nprojekt0=P\nmessung0=M\nprojekt1=\nmessung1=\n" +
                   rowKeys(2, 999);
    }
    QTest::addRow("nhistory beyond 32 bits")
        << QByteArray("[cfg]\nurl=http://127.0.0.1:9/a\nnhistory=99999999999999999999\n"
                      "url0=http://127.0.0.1:9/a\n")
        << u"http://127.0.0.1:9/a"_s << QStringList{u"http://127.0.0.1:9/a"_s, QString()}
        << QByteArray("[cfg]\nurl=http://127.0.0.1:9/a\nnhistory=2\nurl0=http://127.0.0.1:9/a\n"
                      "projekt0=P\nmessung0=M\n") +
               rowKeys(1, 2);
    {
        // A value is read up to its first 2047 characters; a long foreign line stays whole.
        const QByteArray url = "http://127.0.0.1:9/" + QByteArray(100000, 'x');
        const QByteArray cut = url.left(IniFile::MaxValueLength);
        const QByteArray note = ';' + QByteArray(100000, 'y');
        QTest::addRow("lines of 100,000 characters")
            << "[cfg]\r\nurl=" + url + "\r\n" + note +
                   "\r\nnhistory=1\r\nurl0=http://127.0.0.1:9/kurz\r\n"
            << QString::fromUtf8(cut)
            << QStringList{QString::fromUtf8(cut), u"http://127.0.0.1:9/kurz"_s}
            << "[cfg]\r\nurl=" + cut + "\r\n" + note + "\r\nnhistory=2\r\nurl0=" + cut +
                   "\r\nprojekt0=P\r\nmessung0=M\r\nprojekt1=\r\nmessung1=\r\n"
                   "url1=http://127.0.0.1:9/kurz\r\n";
    }
}

void TestDamagedConfig::startsAndSavesClean()
{
    QFETCH(QByteArray, damaged);
    QFETCH(QString, url);
    QFETCH(QStringList, addresses);
    QFETCH(QByteArray, saved);

    TempHome home;
    QVERIFY(QDir().mkpath(home.dataFolder()));
    {
        QFile file(home.configFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(damaged), damaged.size());
    }

    Window first;
    QCOMPARE(first.form->state().URL, url);
    QCOMPARE(first.form->UrlEdit->text(), url);
    QCOMPARE(first.addresses(), addresses);
    QCOMPARE(first.form->Memo1->toPlainText(), QString());

    first.loadProject();
    if (QTest::currentTestFailed())
        return;
    const QByteArray bytes = readBytes(home.configFile());
    QCOMPARE(bytes, saved);
    // Nothing of what the program does not own is lost.
    const bool utf16 = damaged.startsWith("\xFF\xFE") || damaged.startsWith("\xFE\xFF");
    const QList<QByteArray> savedLines = linesOf(bytes);
    for (const QByteArray& line : linesOf(damaged)) {
        if (!holdsProgramKey(line, utf16))
            QVERIFY2(savedLines.contains(line), line.toPercentEncoding().constData());
    }

    // Read back, the file gives what the window holds.
    const Configuration again = readConfiguration(IniFile::fromBytes(bytes));
    QCOMPARE(again.url, url);
    QCOMPARE(again.history, first.history());

    // A second run changes nothing more.
    Window second;
    QCOMPARE(second.form->state().URL, url);
    second.loadProject();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(second.history(), first.history());
    QCOMPARE(readBytes(home.configFile()), bytes);
}

// Where the file should be there is a folder, perhaps with the user's own
// files in it. Nothing can be read from it, and nothing may replace it.
void TestDamagedConfig::configThatIsAFolderIsLeftAlone()
{
    TempHome home;
    QVERIFY(QDir().mkpath(home.configFile()));
    const QString note = home.configFile() + u"/notiz.txt"_s;
    {
        QFile file(note);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[cfg]\nurl=http://127.0.0.1:9/notiz\n");
    }

    Window w;
    const QString device = DefaultDeviceUrl.toString();
    QCOMPARE(w.form->state().URL, device);
    QCOMPARE(w.addresses(), (QStringList{device, QString(), QString()}));
    w.loadProject();
    QCOMPARE(w.history().first(), (HistoryEntry{u"Default"_s, u"Hotspot"_s, device}));

    QVERIFY(QFileInfo(home.configFile()).isDir());
    QCOMPARE(readBytes(note), QByteArray("[cfg]\nurl=http://127.0.0.1:9/notiz\n"));
    QCOMPARE(writtenBesideTheHistory(home.dataFolder()), QStringList{u"config"_s});
    QCOMPARE(w.form->Memo1->toPlainText(), QString());
}

// A pipe named config would hold up the start until something writes into
// it, a link to a device would be read without end, and a file far larger
// than any configuration would slow down the start and every save. None of
// them is read, and none is touched by the save that follows.
void TestDamagedConfig::configThatIsNoRegularFileIsLeftAlone_data()
{
    QTest::addColumn<QString>("kind");

    QTest::addRow("pipe") << u"pipe"_s;
    QTest::addRow("link to /dev/zero") << u"/dev/zero"_s;
    QTest::addRow("link to /dev/urandom") << u"/dev/urandom"_s;
    QTest::addRow("file of 5 MB") << u"large"_s;
    QTest::addRow("folder") << u"folder"_s;
}

void TestDamagedConfig::configThatIsNoRegularFileIsLeftAlone()
{
    QFETCH(QString, kind);

    TempHome home;
    QVERIFY(QDir().mkpath(home.dataFolder()));
    const QString config = home.configFile();
    const QByteArray configName = QFile::encodeName(config);
    QByteArray large;
    if (kind == u"pipe"_s) {
        QCOMPARE(::mkfifo(configName.constData(), 0600), 0);
    } else if (kind.startsWith(u"/dev/"_s)) {
        QVERIFY(QFile::link(kind, config));
    } else if (kind == u"large"_s) {
        // A valid configuration at the top: read, it would give this address.
        large = "[cfg]\nurl=http://127.0.0.1:9/gross\nnhistory=1\nurl0=http://127.0.0.1:9/gross\n";
        const QByteArray comment = ';' + QByteArray(98, 'x') + '\n';
        while (large.size() < 5 * 1000 * 1000)
            large += comment;
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(large), large.size());
    } else {
        QVERIFY(QDir().mkpath(config));
    }

    constexpr qint64 MemoryLimit = 256 << 20;
    QElapsedTimer started;
    started.start();
    std::unique_ptr<Window> w;
    {
        const Watchdog watchdog("the start", std::chrono::seconds(5), MemoryLimit);
        w = std::make_unique<Window>();
    }
    QVERIFY2(started.elapsed() < 3000, QByteArray::number(started.elapsed()).constData());

    // Not read: the defaults of a first start.
    const QString device = DefaultDeviceUrl.toString();
    QCOMPARE(w->form->state().URL, device);
    QCOMPARE(w->addresses(), (QStringList{device, QString(), QString()}));

    {
        const Watchdog watchdog("the save", std::chrono::seconds(5), MemoryLimit);
        w->loadProject();
    }
    QCOMPARE(w->history().first(), (HistoryEntry{u"Default"_s, u"Hotspot"_s, device}));

    struct stat info = {};
    QCOMPARE(::lstat(configName.constData(), &info), 0);
    if (kind == u"pipe"_s) {
        QVERIFY(S_ISFIFO(info.st_mode));
    } else if (kind.startsWith(u"/dev/"_s)) {
        QVERIFY(S_ISLNK(info.st_mode));
        QCOMPARE(QFileInfo(config).symLinkTarget(), kind);
        QCOMPARE(::stat(QFile::encodeName(kind).constData(), &info), 0);
        QVERIFY(S_ISCHR(info.st_mode));
    } else if (kind == u"large"_s) {
        QVERIFY(S_ISREG(info.st_mode));
        QVERIFY(readBytes(config) == large);
    } else {
        QVERIFY(S_ISDIR(info.st_mode));
    }
    QCOMPARE(writtenBesideTheHistory(home.dataFolder()), QStringList{u"config"_s});
    QCOMPARE(w->form->Memo1->toPlainText(), QString());
}

// Names come from the source and may carry any character JSON can escape.
// Written as they are, a NUL would damage the file the next start reads.
void TestDamagedConfig::controlCharactersFromAReplyStayOutOfTheFile()
{
    TempHome home;
    home.writeConfig(u"[cfg]\nurl=http://127.0.0.1:9/x\n"_s);
    Window w;
    w.transport->reply(
        200,
        uR"({"projekt":"A\u0000B\u0007C","messung":"M\tN\u001f","name":["a"],"einheit":[""]})"_s);
    QVERIFY(w.form->state().ProjektGueltig);

    const QByteArray bytes = readBytes(home.configFile());
    QVERIFY2(isCleanText(bytes), bytes.constData());
    const Configuration saved = readConfiguration(IniFile::fromBytes(bytes));
    QCOMPARE(saved.history.first(),
             (HistoryEntry{u"A B C"_s, u"M\tN"_s, u"http://127.0.0.1:9/x"_s}));
}

KVR_TEST_MAIN(TestDamagedConfig)
#include "tst_damagedconfig.moc"

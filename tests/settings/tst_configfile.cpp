// The configuration file through the window: read at start-up from a real
// file in a temporary home, written after the first valid project, also
// where the file system gets in the way (a folder that takes no new file, a
// full disk). The process takes mount points of its own for that, so the
// small file systems it mounts are seen by no one else.
#include "app/davirarmainform.h"
#include "ownmounts.h"
#include "scriptedtransport.h"
#include "settings/defaults.h"
#include "settings/inifile.h"
#include "temphome.h"
#include "testmain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString ProjectReply =
    uR"({"projekt":"Musterhaus","messung":"Winter","geraet":"KVR-4","name":["Vorlauf"],"einheit":["°C"]})"_s;

QString projectReply(const QString& projekt)
{
    return uR"({"projekt":"%1","messung":"Winter","geraet":"KVR-4","name":["Vorlauf"],"einheit":["°C"]})"_s
        .arg(projekt);
}

// Set by main before anything else runs; empty when the process has mount
// points of its own, else why not.
QString mountNamespaceProblem = u"not tried"_s;

// The window on a scripted transport; the home must hold its configuration
// before the window is made, since the window reads it while it is created.
struct Window
{
    Window()
    {
        auto scripted = std::make_unique<ScriptedTransport>();
        transport = scripted.get();
        form = std::make_unique<TDavirarMainForm>(std::move(scripted));
        form->findChild<QTimer*>(u"Timer1"_s)->stop();
    }

    // Answers the start-up project request with a valid description.
    void projectArrives() { transport->reply(200, ProjectReply); }

    QStringList column(int c) const
    {
        QStringList cells;
        for (int r = 0; r < form->HistoryGrid->rowCount(); ++r) {
            const QTableWidgetItem* item = form->HistoryGrid->item(r, c);
            cells.append(item ? item->text() : u"<none>"_s);
        }
        return cells;
    }

    ScriptedTransport* transport = nullptr;
    std::unique_ptr<TDavirarMainForm> form;
};

QString testData(const QString& name)
{
    return QFINDTESTDATA(u"../data/config/"_s + name);
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const TempHome& home, const QByteArray& bytes)
{
    QDir().mkpath(home.dataFolder());
    QFile file(home.configFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Takes away the right to write a file or folder for as long as it lives.
// Root writes regardless of permissions, so for root the path is also made
// immutable where the file system allows it.
class WriteProtection
{
public:
    explicit WriteProtection(const QString& path)
        : m_path(path)
        , m_permissions(QFile::permissions(path))
    {
        QFile::setPermissions(path, m_permissions & ~(QFile::WriteOwner | QFile::WriteUser |
                                                      QFile::WriteGroup | QFile::WriteOther));
        if (::geteuid() == 0)
            m_immutable = setImmutable(path, true);
    }
    ~WriteProtection()
    {
        if (m_immutable)
            setImmutable(m_path, false);
        QFile::setPermissions(m_path, m_permissions);
    }

private:
    QString m_path;
    QFile::Permissions m_permissions;
    bool m_immutable = false;
};

bool canWrite(const QString& path)
{
    QFile probe(path);
    const bool existed = probe.exists();
    const bool opened = probe.open(QIODevice::WriteOnly | QIODevice::Append);
    if (opened && !existed)
        probe.remove();
    return opened;
}

// Root may make files in any folder, whatever its permissions say. For as
// long as this lives the calling thread, which runs the window, may not.
class WithoutPermissionOverride
{
public:
    WithoutPermissionOverride()
        : m_dropped(::geteuid() == 0 && setOverride(false))
    {}
    ~WithoutPermissionOverride()
    {
        if (m_dropped)
            setOverride(true);
    }

private:
    static bool setOverride(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        const __u32 bit = 1u << CAP_DAC_OVERRIDE;
        data[0].effective = on ? data[0].effective | bit : data[0].effective & ~bit;
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    bool m_dropped;
};

// A folder without write permission, for as long as this lives.
class ReadOnlyPermissions
{
public:
    explicit ReadOnlyPermissions(const QString& path)
        : m_path(path)
        , m_permissions(QFile::permissions(path))
    {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser |
                                        QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup);
    }
    ~ReadOnlyPermissions() { QFile::setPermissions(m_path, m_permissions); }

private:
    QString m_path;
    QFile::Permissions m_permissions;
};

// A file the program wrote before, with a long history.
QByteArray historyFile(const QByteArray& url, int rows)
{
    QByteArray bytes = "[cfg]\nurl=" + url + "\nnhistory=" + QByteArray::number(rows) + '\n';
    for (int r = 0; r < rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        bytes += "projekt" + n + '=' +
                 (r == 0 ? "Alt" : "Projekt " + n + ' ' + QByteArray(80, 'x')) + "\nmessung" + n +
                 '=' + (r == 0 ? "Alt" : "Messung " + n) + "\nurl" + n + '=' +
                 (r == 0 ? url : "http://127.0.0.1:9/r" + n) + '\n';
    }
    return bytes;
}

// A save that failed was as silent as any other failed save: nothing in the
// reply log, no message box.
void verifyNothingReported(const Window& w)
{
    QCOMPARE(w.form->Memo1->toPlainText(), QString());
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows)
        QVERIFY2(!qobject_cast<const QMessageBox*>(window) || !window->isVisible(), "a message");
}

} // namespace

class TestConfigFile : public QObject
{
    Q_OBJECT

public:
    // Before the application object starts a thread.
    static void initMain() { mountNamespaceProblem = enterOwnMountNamespace(); }

private Q_SLOTS:
    void firstStart();
    void savedAfterFirstProject();
    void historyRows_data();
    void historyRows();
    void emptyAddress();
    void foreignContentKept();
    void utf16StaysUtf16_data();
    void utf16StaysUtf16();
    void writeProtected();
    void eightBitLinesKept();
    void folderWithoutNewFiles_data();
    void folderWithoutNewFiles();
    void fullDisk_data();
    void fullDisk();
};

void TestConfigFile::firstStart()
{
    TempHome home;
    Window w;

    const QString device = DefaultDeviceUrl.toString();
    QCOMPARE(w.form->state().URL, device);
    QCOMPARE(w.form->UrlEdit->text(), device);
    QCOMPARE(w.column(0), (QStringList{u"Default"_s, QString(), QString()}));
    QCOMPARE(w.column(1), (QStringList{u"Hotspot"_s, QString(), QString()}));
    QCOMPARE(w.column(2), (QStringList{device, QString(), QString()}));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            QVERIFY(!(w.form->HistoryGrid->item(r, c)->flags() & Qt::ItemIsEditable));
        const QTableWidgetItem* check = w.form->HistoryGrid->item(r, 3);
        // A box is shown, but the user cannot tick it.
        QVERIFY(check && !(check->flags() & (Qt::ItemIsUserCheckable | Qt::ItemIsEditable)));
        QCOMPARE(check->checkState(), Qt::Unchecked);
    }
    QVERIFY(!QFile::exists(home.configFile())); // nothing is written before a project arrives
}

void TestConfigFile::savedAfterFirstProject()
{
    TempHome home;
    Window w;
    w.projectArrives();
    QCOMPARE(home.readConfig(), QString::fromUtf8(readBytes(testData(u"first-project.ref"_s))));
}

void TestConfigFile::historyRows_data()
{
    QTest::addColumn<QString>("nhistory");
    QTest::addColumn<int>("rows");

    QTest::addRow("decimal") << u"nhistory=5\n"_s << 5;
    QTest::addRow("missing") << QString() << 2;
    QTest::addRow("zero") << u"nhistory=0\n"_s << 1;
    QTest::addRow("negative") << u"nhistory=-1\n"_s << 1;
    QTest::addRow("no number") << u"nhistory=abc\n"_s << 2;
    QTest::addRow("hexadecimal") << u"nhistory=0x10\n"_s << 16;
    QTest::addRow("quoted, blanks, other case") << u"NHISTORY = \"7\" \n"_s << 7;
    QTest::addRow("far too many") << u"nhistory=2000000000\n"_s << 999;
}

void TestConfigFile::historyRows()
{
    QFETCH(QString, nhistory);
    QFETCH(int, rows);

    // The address is in row 0 already, so taking it to the top adds no row.
    const QString url = u"http://127.0.0.1:9/x"_s;
    TempHome home;
    home.writeConfig(u"[cfg]\nurl=%1\n%2url0=%1\nurl1=http://127.0.0.1:9/y\n"_s.arg(url, nhistory));
    Window w;

    QCOMPARE(w.form->HistoryGrid->rowCount(), rows);
    QCOMPARE(w.form->UrlEdit->text(), url);
    QCOMPARE(w.column(2).first(), url);
    if (rows > 1)
        QCOMPARE(w.column(2).at(1), u"http://127.0.0.1:9/y"_s);
    QCOMPARE(w.form->HistoryGrid->item(rows - 1, 3)->checkState(), Qt::Unchecked);
}

void TestConfigFile::emptyAddress()
{
    TempHome home;
    home.writeConfig(u"[cfg]\nurl=\nnhistory=3\nurl0=http://127.0.0.1:9/a\nprojekt1=Leer\n"
                     u"url2=http://127.0.0.1:9/b\n"_s);
    Window w;

    QCOMPARE(w.form->state().URL, QString());
    QCOMPARE(w.form->UrlEdit->text(), QString());
    QCOMPARE(w.column(2),
             (QStringList{QString(), u"http://127.0.0.1:9/a"_s, u"http://127.0.0.1:9/b"_s}));
    QCOMPARE(w.column(0).first(), QString()); // the names come with the next project
}

void TestConfigFile::foreignContentKept()
{
    TempHome home;
    writeBytes(home, readBytes(testData(u"foreign.ini"_s)));
    Window w;

    // Blanks and quotes around the value are not part of the address.
    QCOMPARE(w.form->state().URL, u"http://127.0.0.1:9/a.php"_s);
    QCOMPARE(w.column(2), (QStringList{u"http://127.0.0.1:9/a.php"_s, u"http://127.0.0.1:9/b"_s}));

    w.projectArrives();
    QCOMPARE(home.readConfig(), QString::fromUtf8(readBytes(testData(u"foreign.ref"_s))));
}

void TestConfigFile::utf16StaysUtf16_data()
{
    QTest::addColumn<QByteArray>("bom");
    QTest::addColumn<int>("encoding");

    QTest::addRow("little endian") << QByteArray("\xFF\xFE") << int(QStringConverter::Utf16LE);
    QTest::addRow("big endian") << QByteArray("\xFE\xFF") << int(QStringConverter::Utf16BE);
}

void TestConfigFile::utf16StaysUtf16()
{
    QFETCH(QByteArray, bom);
    QFETCH(int, encoding);
    const auto utf16 = [&](const QString& text) {
        QStringEncoder encoder(static_cast<QStringConverter::Encoding>(encoding));
        return bom + QByteArray(encoder.encode(text));
    };

    const QString url = u"http://127.0.0.1:9/Wärme"_s;
    TempHome home;
    writeBytes(home, utf16(u"[cfg]\r\nurl=%1\r\n"_s.arg(url)));
    Window w;
    QCOMPARE(w.form->state().URL, url);

    w.projectArrives();
    QCOMPARE(
        readBytes(home.configFile()),
        utf16(u"[cfg]\r\nurl=%1\r\nnhistory=3\r\nprojekt0=Musterhaus\r\nmessung0=Winter\r\n"
              u"url0=%1\r\nprojekt1=\r\nmessung1=\r\nurl1=\r\nprojekt2=\r\nmessung2=\r\nurl2=\r\n"_s
                  .arg(url)));
}

// A file the user may not write keeps its content, and nothing is said.
void TestConfigFile::writeProtected()
{
    TempHome home;
    const QByteArray old =
        "[cfg]\nurl=http://127.0.0.1:9/alt\nnhistory=1\nurl0=http://127.0.0.1:9/alt\n";
    writeBytes(home, old);
    WriteProtection protection(home.configFile());
    if (canWrite(home.configFile()))
        QSKIP("this file system lets the test write anyway");

    Window w;
    QCOMPARE(w.form->state().URL, u"http://127.0.0.1:9/alt"_s);
    w.projectArrives();
    QCOMPARE(w.column(0).first(), u"Musterhaus"_s); // the save was due

    QCOMPARE(readBytes(home.configFile()), old);
    QCOMPARE(QDir(home.dataFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"config"_s});
    verifyNothingReported(w);
}

// An older editor saved some lines in the Windows code page. They read as
// such, and the next save loses none of them: the lines of the keys the
// program writes come back in UTF-8, every other line as it was.
void TestConfigFile::eightBitLinesKept()
{
    TempHome home;
    writeBytes(home, readBytes(testData(u"eightbit.ini"_s)));
    {
        Window w;
        // The address at the top loses its names until its project arrives.
        QCOMPARE(w.column(0), (QStringList{QString(), u"Heizung Süd"_s}));
        QCOMPARE(w.column(1), (QStringList{QString(), u"Kessel „groß“"_s}));
        QCOMPARE(w.column(2),
                 (QStringList{u"http://127.0.0.1:9/a"_s, u"http://127.0.0.1:9/süd"_s}));

        w.projectArrives();
        QCOMPARE(readBytes(home.configFile()), readBytes(testData(u"eightbit.ref"_s)));
    }

    Window again;
    QCOMPARE(again.column(0), (QStringList{QString(), u"Heizung Süd"_s}));
    QCOMPARE(again.column(1), (QStringList{QString(), u"Kessel „groß“"_s}));
    QCOMPARE(again.column(2),
             (QStringList{u"http://127.0.0.1:9/a"_s, u"http://127.0.0.1:9/süd"_s}));
}

// The file may be written, the folder takes no new file, so no temporary
// file can be made beside it: the file is written in place.
void TestConfigFile::folderWithoutNewFiles_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("saved");

    const QByteArray url = "http://127.0.0.1:9/alt";
    const QByteArray grows = "[cfg]\nurl=" + url + "\nnhistory=1\nurl0=" + url + '\n';
    const QByteArray grown = grows + "projekt0=Musterhaus\nmessung0=Winter\n";
    const QByteArray shrinks = "[cfg]\nurl=" + url +
                               "\nnhistory=1\nprojekt0=" + QByteArray(500, 'p') +
                               "\nmessung0=" + QByteArray(500, 'm') + "\nurl0=" + url + '\n';
    const QByteArray shrunk = "[cfg]\nurl=" + url +
                              "\nnhistory=1\nprojekt0=Musterhaus\nmessung0=Winter\nurl0=" + url +
                              '\n';

    QTest::addRow("immutable folder") << u"immutable"_s << grows << grown;
    QTest::addRow("no write permission") << u"permissions"_s << grows << grown;
    QTest::addRow("no write permission, shorter file") << u"permissions"_s << shrinks << shrunk;
    QTest::addRow("read-only mount") << u"read-only mount"_s << grows << grown;
}

void TestConfigFile::folderWithoutNewFiles()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, saved);

    TempHome home;
    writeBytes(home, old);
    const QString data = home.dataFolder();

    std::optional<WriteProtection> immutable;
    std::optional<ReadOnlyPermissions> permissions;
    std::optional<WithoutPermissionOverride> noOverride;
    std::optional<Mount> readOnlyFolder;
    std::optional<Mount> writableFile;
    if (folder == u"immutable"_s) {
        immutable.emplace(data);
    } else if (folder == u"permissions"_s) {
        permissions.emplace(data);
        noOverride.emplace();
    } else {
        if (!mountNamespaceProblem.isEmpty())
            QSKIP(qPrintable(u"no mount points of its own: "_s + mountNamespaceProblem));
        // The file lives elsewhere and is mounted onto its place in the
        // read-only folder, writable.
        const QString store = home.path() + u"/store"_s;
        QVERIFY(QDir().mkpath(store));
        QVERIFY(QFile::copy(home.configFile(), store + u"/config"_s));
        readOnlyFolder.emplace(data, data, nullptr, MS_BIND);
        QVERIFY2(readOnlyFolder->isMounted(), qPrintable(readOnlyFolder->error()));
        QVERIFY(readOnlyFolder->makeReadOnly());
        writableFile.emplace(store + u"/config"_s, home.configFile(), nullptr, MS_BIND);
        QVERIFY2(writableFile->isMounted(), qPrintable(writableFile->error()));
    }
    if (canWrite(data + u"/probe"_s))
        QSKIP("this file system lets the test make files anyway");
    QVERIFY(canWrite(home.configFile()));

    Window w;
    QCOMPARE(w.form->state().URL, u"http://127.0.0.1:9/alt"_s);
    w.projectArrives();

    QCOMPARE(readBytes(home.configFile()), saved);
    QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden), QStringList{u"config"_s});
    verifyNothingReported(w);
}

// The data folder on a file system that is full, or has a few blocks free:
// the save fails, the old file stays exactly as it was, and the failure is
// as silent as any other failed save. Written in place (the folder takes no
// new file), the part that needs new room goes first, so a save fails
// before it has changed anything, and succeeds where the growth fits.
void TestConfigFile::fullDisk_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("free");
    QTest::addColumn<int>("nameLength"); // of the new project name
    QTest::addColumn<bool>("saved");

    QTest::addRow("full") << false << 0 << 10 << false;
    QTest::addRow("a few KB free") << false << 4096 << 10 << false;
    QTest::addRow("full, in place") << true << 0 << 9000 << false;
    QTest::addRow("a few KB free, in place, growth does not fit") << true << 4096 << 9000 << false;
    QTest::addRow("a few KB free, in place, growth fits") << true << 4096 << 10 << true;
}

void TestConfigFile::fullDisk()
{
    QFETCH(bool, inPlace);
    QFETCH(int, free);
    QFETCH(int, nameLength);
    QFETCH(bool, saved);

    if (!mountNamespaceProblem.isEmpty())
        QSKIP(qPrintable(u"no mount points of its own: "_s + mountNamespaceProblem));
    TempHome home;
    QVERIFY(QDir().mkpath(home.documents()));
    const Mount disk(u"tmpfs"_s, home.documents(), "tmpfs", MS_NOSUID | MS_NODEV,
                     "size=64k,mode=0755");
    QVERIFY2(disk.isMounted(), qPrintable(disk.error()));

    const QByteArray url = "http://127.0.0.1:9/alt";
    const QByteArray old = historyFile(url, 40);
    QVERIFY(old.size() > 4096 && old.size() < 8192); // two blocks
    writeBytes(home, old);
    QVERIFY(leaveFree(home.documents(), free));
    std::optional<ReadOnlyPermissions> permissions;
    std::optional<WithoutPermissionOverride> noOverride;
    if (inPlace) {
        permissions.emplace(home.dataFolder());
        noOverride.emplace();
        QVERIFY(!canWrite(home.dataFolder() + u"/probe"_s));
    }

    const QString name(nameLength, u'n');
    Window w;
    QCOMPARE(w.form->state().URL, QString::fromUtf8(url));
    w.transport->reply(200, projectReply(name));
    QCOMPARE(w.column(0).first(), name); // the save was due

    QByteArray expected = old;
    if (saved) {
        expected.replace("projekt0=Alt\n", "projekt0=" + name.toUtf8() + '\n');
        expected.replace("messung0=Alt\n", "messung0=Winter\n");
    }
    QCOMPARE(readBytes(home.configFile()), expected);
    QCOMPARE(QDir(home.dataFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"config"_s});
    verifyNothingReported(w);

    // Below the window, the failed save says so.
    if (!saved) {
        IniFile ini = IniFile::fromBytes(old);
        ini.setValue(u"cfg", u"projekt0", name);
        QVERIFY(!ini.save(home.configFile()));
        QCOMPARE(readBytes(home.configFile()), old);
    }
}

KVR_TEST_MAIN(TestConfigFile)
#include "tst_configfile.moc"

// The configuration file through the window: read at start-up from a real
// file in a temporary home, written after the first valid project.
#include "app/davirarmainform.h"
#include "scriptedtransport.h"
#include "settings/defaults.h"
#include "temphome.h"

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
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString ProjectReply =
    uR"({"projekt":"Musterhaus","messung":"Winter","geraet":"KVR-4","name":["Vorlauf"],"einheit":["°C"]})"_s;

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
    return QString::fromLocal8Bit(qgetenv("KVR_TEST_DATA")) + u"/config/"_s + name;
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

} // namespace

class TestConfigFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStart();
    void savedAfterFirstProject();
    void historyRows_data();
    void historyRows();
    void emptyAddress();
    void foreignContentKept();
    void utf16StaysUtf16_data();
    void utf16StaysUtf16();
    void writeProtected_data();
    void writeProtected();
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

void TestConfigFile::writeProtected_data()
{
    QTest::addColumn<bool>("folder");

    QTest::addRow("file") << false;
    QTest::addRow("folder") << true;
}

void TestConfigFile::writeProtected()
{
    QFETCH(bool, folder);

    TempHome home;
    const QByteArray old =
        "[cfg]\nurl=http://127.0.0.1:9/alt\nnhistory=1\nurl0=http://127.0.0.1:9/alt\n";
    writeBytes(home, old);
    const QString protectedPath = folder ? home.dataFolder() : home.configFile();
    WriteProtection protection(protectedPath);
    if (canWrite(folder ? home.dataFolder() + u"/probe"_s : home.configFile()))
        QSKIP("this file system lets the test write anyway");

    Window w;
    QCOMPARE(w.form->state().URL, u"http://127.0.0.1:9/alt"_s);
    w.projectArrives();
    QCOMPARE(w.column(0).first(), u"Musterhaus"_s); // the save was due

    QCOMPARE(readBytes(home.configFile()), old);
    QCOMPARE(QDir(home.dataFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"config"_s});
    // Silently: nothing in the reply log, no message box.
    QCOMPARE(w.form->Memo1->toPlainText(), QString());
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows)
        QVERIFY2(!qobject_cast<const QMessageBox*>(window) || !window->isVisible(), "a message");
}

QTEST_MAIN(TestConfigFile)
#include "tst_configfile.moc"

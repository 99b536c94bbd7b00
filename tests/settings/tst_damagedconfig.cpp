// Damaged configuration files: the window still starts, takes from the file
// what it can read, and its next save leaves a clean file that keeps the
// lines it could read. Clean means: text in one encoding without a NUL or a
// broken character, every line whole, the keys the program owns carrying
// what the window shows, and a file that reads back to the same state and
// that a second save leaves as it is.
#include "app/davirarmainform.h"
#include "scriptedtransport.h"
#include "settings/configfile.h"
#include "settings/defaults.h"
#include "settings/inifile.h"
#include "temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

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
        form->Timer1->stop();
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
    const QString path =
        QString::fromLocal8Bit(qgetenv("KVR_TEST_DATA")) + u"/config/damaged/"_s + name;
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
    QVERIFY(isCleanText(bytes));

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
    QCOMPARE(
        QDir(home.dataFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{u"config"_s});
    QCOMPARE(w.form->Memo1->toPlainText(), QString());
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

QTEST_MAIN(TestDamagedConfig)
#include "tst_damagedconfig.moc"

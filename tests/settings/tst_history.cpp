// The address history table and the integer format of the configuration.
#include "settings/configfile.h"
#include "settings/defaults.h"
#include "settings/historytable.h"
#include "testmain.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each address carries names of its own, so every row can be told apart.
HistoryTable rows(const QStringList& urls)
{
    HistoryTable table;
    for (const QString& url : urls)
        table.append(HistoryEntry{u"P:"_s + url, u"M:"_s + url, url});
    return table;
}

QStringList numbered(int from, int to)
{
    QStringList urls;
    for (int i = from; i <= to; ++i)
        urls.append(u"http://127.0.0.1:%1/"_s.arg(i));
    return urls;
}

const QString NewUrl = u"http://127.0.0.1:9/neu"_s;

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addHistory_data();
    void addHistory();
    void configInteger_data();
    void configInteger();
};

void TestHistory::addHistory_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QStringList>("after"); // the addresses below the new top row
    QTest::addColumn<QString>("projekt");
    QTest::addColumn<QString>("messung");

    const QString a = u"http://a"_s, b = u"http://b"_s, c = u"http://c"_s;
    const QString device = DefaultDeviceUrl.toString();

    // The row of c leaves its place and the new top row carries the names passed in, so a and b
    // remain below it in their order.
    QTest::addRow("known address moves to the top")
        << QStringList{a, b, c} << c << QStringList{a, b} << u"P"_s << u"M"_s;
    QTest::addRow("top address stays, names refreshed")
        << QStringList{a, b, c} << a << QStringList{b, c} << u"P"_s << u"M"_s;
    QTest::addRow("new address goes on top")
        << QStringList{a, b, c} << u"http://d"_s << QStringList{a, b, c} << u"P"_s << u"M"_s;
    QTest::addRow("empty table") << QStringList{} << a << QStringList{} << u"P"_s << u"M"_s;
    QTest::addRow("98 rows grow to 99")
        << numbered(0, 97) << NewUrl << numbered(0, 97) << u"P"_s << u"M"_s;
    QTest::addRow("99 rows stay 99, the oldest drops off")
        << numbered(0, 98) << NewUrl << numbered(0, 97) << u"P"_s << u"M"_s;
    // With more than 99 rows only the row at index 98 goes: 1 new row, 98 kept above and 21 kept
    // below give 120 again.
    QTest::addRow("120 rows: row 98 drops off, the rows below it stay")
        << numbered(0, 119) << NewUrl << numbered(0, 97) + numbered(99, 119) << u"P"_s << u"M"_s;
    // A known address is only moved, so nothing drops off: 120 rows stay 120, with port 110 taken
    // from its place.
    QTest::addRow("120 rows, known address far down")
        << numbered(0, 119) << numbered(110, 110).first() << numbered(0, 109) + numbered(111, 119)
        << u"P"_s << u"M"_s;
    // The names passed in are P and M, yet the device address gets Default and Hotspot.
    QTest::addRow("device address gets its labels")
        << QStringList{a} << device << QStringList{a} << u"Default"_s << u"Hotspot"_s;
    // Addresses compare with letter case, so the upper-case form is added on top and the device
    // row stays below it.
    QTest::addRow("letter case makes another address")
        << QStringList{device, a} << u"HTTP://192.168.4.1:1987"_s << QStringList{device, a}
        << u"P"_s << u"M"_s;
    // The empty address matches the first empty row, at index 1, which moves to the top; the empty
    // row at index 3 stays.
    QTest::addRow("empty address takes the first empty row")
        << QStringList{a, QString(), b, QString()} << QString() << QStringList{a, b, QString()}
        << u"P"_s << u"M"_s;
}

void TestHistory::addHistory()
{
    QFETCH(QStringList, before);
    QFETCH(QString, addr);
    QFETCH(QStringList, after);
    QFETCH(QString, projekt);
    QFETCH(QString, messung);

    HistoryTable table = rows(before);
    ::addHistory(table, addr, u"P"_s, u"M"_s);

    const HistoryTable expected = HistoryTable{HistoryEntry{projekt, messung, addr}} + rows(after);
    QCOMPARE(table.size(), expected.size());
    for (qsizetype r = 0; r < table.size(); ++r) {
        // Compared row by row so that a failure names the first wrong row and its three cells.
        if (!(table.at(r) == expected.at(r))) {
            const HistoryEntry& e = table.at(r);
            QFAIL(qPrintable(u"row %1 is %2 | %3 | %4"_s.arg(r).arg(e.projekt, e.messung, e.url)));
        }
    }
}

void TestHistory::configInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");

    QTest::addRow("decimal") << u"12"_s << true << 12;
    QTest::addRow("zero") << u"0"_s << true << 0;
    QTest::addRow("negative") << u"-1"_s << true << -1;
    QTest::addRow("plus sign") << u"+7"_s << true << 7;
    QTest::addRow("leading zeros") << u"007"_s << true << 7;
    QTest::addRow("hexadecimal") << u"0x10"_s << true << 16;
    QTest::addRow("hexadecimal, upper case") << u"0X1f"_s << true << 31;
    // Hexadecimal reads as the 32-bit pattern, so all bits set give -1, while decimal 2147483648
    // is beyond int and refused.
    QTest::addRow("hexadecimal, all bits") << u"0xFFFFFFFF"_s << true << -1;
    QTest::addRow("largest") << u"2147483647"_s << true << 2147483647;
    QTest::addRow("too large") << u"2147483648"_s << false << 0;
    QTest::addRow("hexadecimal too large") << u"0x100000000"_s << false << 0;
    QTest::addRow("0x alone") << u"0x"_s << false << 0;
    QTest::addRow("hexadecimal with a sign") << u"0x-1"_s << false << 0;
    QTest::addRow("letters") << u"abc"_s << false << 0;
    QTest::addRow("trailing letters") << u"12abc"_s << false << 0;
    QTest::addRow("sign alone") << u"-"_s << false << 0;
    QTest::addRow("empty") << QString() << false << 0;
    QTest::addRow("decimal fraction") << u"2.5"_s << false << 0;
    // U+0663 is a digit three, but only ASCII digits are accepted.
    QTest::addRow("arabic-indic digits") << u"\u0663"_s << false << 0;
}

void TestHistory::configInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, expected);

    const std::optional<int> value = parseConfigInteger(text);
    QCOMPARE(value.has_value(), valid);
    if (valid)
        QCOMPARE(*value, expected);
}

KVR_TEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"

// The text of a CSV export by tables, in German and in local time with its
// offset from UTC; the name its file is offered under.
#include "chart/chartcsv.h"
#include "chartfixture.h"
#include "testmain.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace chartfixture;

// Checks the CSV text built from history rows and the file name offered for an export; every case
// compares whole strings.
class TestChartCsv : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void csv_data();
    void csv();
    void limitColumns_data();
    void limitColumns();
    void cells_data();
    void cells();
    void utcOffset_data();
    void utcOffset();
    void fileSuggestion_data();
    void fileSuggestion();
};

void TestChartCsv::csv_data()
{
    QTest::addColumn<QList<CsvSeries>>("series");
    QTest::addColumn<int>("tier");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");

    // 10:00 at UTC+1; with cet as the offset function it prints as 13.12.2026 10:00:00;+01:00.
    const qint64 t0 = local(2026, 12, 13, 10, 0, 0);
    // A row whose minimum, maximum and mean are all v, so a full-rate row prints just v.
    const auto row = [](qint64 t, double v) {
        return HistoryRow{t, 1, v, v, v};
    };

    // Rows of all series are merged by time: Kessel has no reading at 10:00:00, so its cell on
    // that line stays empty; decimals use a comma and lines end in CRLF.
    QTest::addRow("two series, one missing a reading")
        << QList<CsvSeries>{{u"Vorlauf"_s, u"°C"_s, {row(t0, 40.5), row(t0 + 2000, -3.25)}},
                            {u"Kessel"_s, u"°C"_s, {row(t0 + 2000, 61)}}}
        << int(HistoryTier::Full) << German
        << u"Zeit;UTC-Versatz;Vorlauf [°C];Kessel [°C]\r\n"
           "13.12.2026 10:00:00;+01:00;40,5;\r\n"
           "13.12.2026 10:00:02;+01:00;-3,25;61\r\n"_s;
    // Minute rows give three columns per series, in the order minimum, maximum, mean, each named
    // after the series.
    QTest::addRow("minute rows: minimum, maximum, mean")
        << QList<CsvSeries>{{u"Druck"_s, u"bar"_s, {HistoryRow{t0, 30, -1.5, 2.25, 1.875}}}}
        << int(HistoryTier::Minute) << German
        << u"Zeit;UTC-Versatz;Druck [bar] Minimum;Druck [bar] Maximum;Druck [bar] Mittelwert\r\n"
           "13.12.2026 10:00:00;+01:00;-1,5;2,25;1,875\r\n"_s;
    // Without a unit the header has no brackets; the C locale prints 1234567.125 with a point and
    // no group separators, and a NaN value still gets its line with an empty cell.
    QTest::addRow("no unit, C locale, a gap in the value")
        << QList<CsvSeries>{{u"Pumpe"_s,
                             QString(),
                             {row(t0, 1234567.125), row(t0 + 60'000, qQNaN())}}}
        << int(HistoryTier::Full) << QLocale::c()
        << u"Zeit;UTC-Versatz;Pumpe\r\n13.12.2026 10:00:00;+01:00;1234567.125\r\n"
           "13.12.2026 10:01:00;+01:00;\r\n"_s;
    // With no rows only the header is written, and it still has the three columns of the hour
    // tier.
    QTest::addRow("nothing in the range")
        << QList<CsvSeries>{{u"Vorlauf"_s, u"°C"_s, {}}} << int(HistoryTier::Hour) << German
        << u"Zeit;UTC-Versatz;Vorlauf [°C] Minimum;Vorlauf [°C] Maximum;"
           "Vorlauf [°C] Mittelwert\r\n"_s;
    // Each of the three header cells carries the semicolon, so each is quoted by itself; the
    // numbers beside them are not.
    QTest::addRow("a quoted name in hour rows, values unquoted")
        << QList<CsvSeries>{{u"Kessel; oben"_s, u"°C"_s, {HistoryRow{t0, 60, -3.25, -1, -2}}}}
        << int(HistoryTier::Hour) << German
        << u"Zeit;UTC-Versatz;\"Kessel; oben [°C] Minimum\";\"Kessel; oben [°C] Maximum\";"
           "\"Kessel; oben [°C] Mittelwert\"\r\n"
           "13.12.2026 10:00:00;+01:00;-3,25;-1;-2\r\n"_s;
}

void TestChartCsv::csv()
{
    QFETCH(QList<CsvSeries>, series);
    QFETCH(int, tier);
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    // chartCsv takes the offset function as its own argument; cet fixes it at +01:00, so every
    // case prints the same offset.
    QCOMPARE(chartCsv(series, HistoryTier(tier), locale, cet), text);
}

void TestChartCsv::limitColumns_data()
{
    QTest::addColumn<QList<CsvSeries>>("series");
    QTest::addColumn<int>("tier");
    QTest::addColumn<QString>("text");

    const qint64 t0 = local(2026, 12, 13, 10, 0, 0);
    const auto row = [](qint64 t, double v) {
        return HistoryRow{t, 1, v, v, v};
    };
    // Four readings 2 s apart, from 10:00:00 to 10:00:06.
    const QList<HistoryRow> four{row(t0, 70), row(t0 + 2000, 76), row(t0 + 4000, 77),
                                 row(t0 + 6000, 74)};

    // The period from t0+2000 to t0+6000 marks the readings at 10:00:02 and 10:00:04 but not
    // 10:00:06: its start counts, its end does not. Kessel has no period list and so no limit
    // column.
    QTest::addRow("readings before, in and after a period")
        << QList<CsvSeries>{{u"Vorlauf"_s, u"°C"_s, four,
                             QList<AlarmPeriod>{{t0 + 2000, t0 + 6000}}},
                            {u"Kessel"_s, u"°C"_s, {row(t0, 61), row(t0 + 4000, 62)}}}
        << int(HistoryTier::Full)
        << u"Zeit;UTC-Versatz;Vorlauf [°C];Kessel [°C];Vorlauf [°C] Grenzwert\r\n"
           "13.12.2026 10:00:00;+01:00;70;61;\r\n"
           "13.12.2026 10:00:02;+01:00;76;;ja\r\n"
           "13.12.2026 10:00:04;+01:00;77;62;ja\r\n"
           "13.12.2026 10:00:06;+01:00;74;;\r\n"_s;
    // A period without an end marks every later reading of its series (10:00:04 and 10:00:06);
    // Kessel's line at 10:00:01 leaves Vorlauf's limit cell empty, and the limit column comes last
    // although Vorlauf is the second series.
    QTest::addRow("a period still lasting, another series' row between")
        << QList<CsvSeries>{{u"Kessel"_s, u"°C"_s, {row(t0 + 1000, 62)}},
                            {u"Vorlauf"_s, u"°C"_s, four, QList<AlarmPeriod>{{t0 + 4000, {}}}}}
        << int(HistoryTier::Full)
        << u"Zeit;UTC-Versatz;Kessel [°C];Vorlauf [°C];Vorlauf [°C] Grenzwert\r\n"
           "13.12.2026 10:00:00;+01:00;;70;\r\n"
           "13.12.2026 10:00:01;+01:00;62;;\r\n"
           "13.12.2026 10:00:02;+01:00;;76;\r\n"
           "13.12.2026 10:00:04;+01:00;;77;ja\r\n"
           "13.12.2026 10:00:06;+01:00;;74;ja\r\n"_s;
    // A series given an empty list of periods still gets its limit column, with no cell marked;
    // series given no list at all, as in csv_data, get none.
    QTest::addRow("a limit, no period in the range")
        << QList<CsvSeries>{{u"Vorlauf"_s, u"°C"_s, {row(t0, 70)}, QList<AlarmPeriod>{}}}
        << int(HistoryTier::Full)
        << u"Zeit;UTC-Versatz;Vorlauf [°C];Vorlauf [°C] Grenzwert\r\n"
           "13.12.2026 10:00:00;+01:00;70;\r\n"_s;
    // A period of one millisecond starting at the reading marks it; both limit columns follow both
    // value columns.
    QTest::addRow("two series with limits, the columns in series order")
        << QList<CsvSeries>{{u"Vorlauf"_s,
                             u"°C"_s,
                             {row(t0, 80)},
                             QList<AlarmPeriod>{{t0, t0 + 1}}},
                            {u"Druck"_s, u"bar"_s, {row(t0, 1)}, QList<AlarmPeriod>{}}}
        << int(HistoryTier::Full)
        << u"Zeit;UTC-Versatz;Vorlauf [°C];Druck [bar];Vorlauf [°C] Grenzwert;"
           "Druck [bar] Grenzwert\r\n"
           "13.12.2026 10:00:00;+01:00;80;1;ja;\r\n"_s;
    // A minute row counts when the alarm touched any moment of its minute.
    QTest::addRow("minute rows")
        << QList<CsvSeries>{{u"Vorlauf"_s,
                             u"°C"_s,
                             {HistoryRow{t0, 30, 70, 71, 70.5},
                              HistoryRow{t0 + MsPerMinute, 30, 70, 78, 74},
                              HistoryRow{t0 + 2 * MsPerMinute, 30, 70, 72, 71}},
                             QList<AlarmPeriod>{{t0 + 90'000, t0 + 2 * MsPerMinute}}}}
        << int(HistoryTier::Minute)
        << u"Zeit;UTC-Versatz;Vorlauf [°C] Minimum;Vorlauf [°C] Maximum;"
           "Vorlauf [°C] Mittelwert;Vorlauf [°C] Grenzwert\r\n"
           "13.12.2026 10:00:00;+01:00;70;71;70,5;\r\n"
           "13.12.2026 10:01:00;+01:00;70;78;74;ja\r\n"
           "13.12.2026 10:02:00;+01:00;70;72;71;\r\n"_s;
}

// Whether a reading was in an alarm, in a column of its own per series
// with a limit, after every column an export had before.
void TestChartCsv::limitColumns()
{
    QFETCH(QList<CsvSeries>, series);
    QFETCH(int, tier);
    QFETCH(QString, text);
    // In the minute case the period from 10:01:30 to 10:02:00 marks only the 10:01 row: it
    // overlaps that minute and ends exactly where the 10:02 row begins.
    QCOMPARE(chartCsv(series, HistoryTier(tier), German, cet), text);
}

void TestChartCsv::cells_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("header"); // the series' header cell

    QTest::addRow("plain") << u"Vorlauf"_s << u"°C"_s << u"Vorlauf [°C]"_s;
    // A quote forces quoting of the whole cell and is doubled inside: "a";b [°C] becomes """a"";b
    // [°C]".
    QTest::addRow("quotes and a semicolon") << u"\"a\";b"_s << u"°C"_s << u"\"\"\"a\"\";b [°C]\""_s;
    QTest::addRow("quote in the unit") << u"Höhe"_s << u"\""_s << u"\"Höhe [\"\"]\""_s;
    // Line breaks stay in the name, and the cell is quoted so it stays one cell.
    QTest::addRow("line feed") << u"Vor\nlauf"_s << QString() << u"\"Vor\nlauf\""_s;
    QTest::addRow("carriage return inside") << u"Vor\rlauf"_s << QString() << u"\"Vor\rlauf\""_s;
    QTest::addRow("semicolon in the unit") << u"Zähler"_s << u"m³;h"_s << u"\"Zähler [m³;h]\""_s;
    // A leading = gets an apostrophe in front; the | and ' later in the name need no quoting.
    QTest::addRow("formula with equals")
        << u"=cmd|' /C calc'!A0"_s << QString() << u"'=cmd|' /C calc'!A0"_s;
    // The apostrophe is added first and the result then quoted, so it sits inside the quotes.
    QTest::addRow("formula with equals and semicolon")
        << u"=HYPERLINK(\"http://x\";\"y\")"_s << QString()
        << u"\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""_s;
    // The unit is appended after the apostrophe is added; a leading + or - counts like =.
    QTest::addRow("plus") << u"+1+2"_s << u"bar"_s << u"'+1+2 [bar]"_s;
    QTest::addRow("minus") << u"-2+3"_s << u"K"_s << u"'-2+3 [K]"_s;
    QTest::addRow("at") << u"@SUM(1)"_s << QString() << u"'@SUM(1)"_s;
    QTest::addRow("tab") << u"\t=1"_s << QString() << u"'\t=1"_s;
    // A leading carriage return both gets the apostrophe and forces quoting.
    QTest::addRow("leading carriage return") << u"\r=1"_s << QString() << u"\"'\r=1\""_s;
    // Only the first character decides: = later in the name adds nothing.
    QTest::addRow("formula character later in the name")
        << u"Kessel=1"_s << u"-"_s << u"Kessel=1 [-]"_s;
}

// A name or unit from the logger stays one cell of the header, and no
// spreadsheet runs it; the values of the series stay numbers.
void TestChartCsv::cells()
{
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(QString, header);
    const qint64 t0 = local(2026, 12, 13, 10, 0, 0);
    // A second series follows the tested one, so a cell that split or swallowed the separator
    // would shift Kessel's header; the value -3,25 starts with a minus yet gets no apostrophe.
    const QList<CsvSeries> series{{name, unit, {HistoryRow{t0, 1, -3.25, -3.25, -3.25}}},
                                  {u"Kessel"_s, u"°C"_s, {HistoryRow{t0, 1, 61, 61, 61}}}};
    QCOMPARE(chartCsv(series, HistoryTier::Full, German, cet),
             u"Zeit;UTC-Versatz;"_s + header +
                 u";Kessel [°C]\r\n13.12.2026 10:00:00;+01:00;-3,25;61\r\n"_s);
}

void TestChartCsv::utcOffset_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QList<qint64>>("times"); // UTC
    QTest::addColumn<int>("tier");
    QTest::addColumn<QString>("lines"); // without the header

    // Shadows chartfixture::utc in this function; it takes no seconds.
    const auto utc = [](int y, int mo, int d, int h, int mi) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()).toMSecsSinceEpoch();
    };
    // On 25.10.2026 at 01:00 UTC Berlin turns its clocks back from 03:00 to
    // 02:00: the hour from 02:00 comes twice.
    QTest::addRow("summer time ends, readings")
        << "Europe/Berlin"_ba
        << QList<qint64>{utc(2026, 10, 25, 0, 0), utc(2026, 10, 25, 0, 59), utc(2026, 10, 25, 1, 0),
                         utc(2026, 10, 25, 1, 59)}
        << int(HistoryTier::Full)
        << u"25.10.2026 02:00:00;+02:00;1\r\n25.10.2026 02:59:00;+02:00;1\r\n"
           "25.10.2026 02:00:00;+01:00;1\r\n25.10.2026 02:59:00;+01:00;1\r\n"_s;
    // Hour rows at 23:00, 00:00, 01:00 and 02:00 UTC print as 01:00 and 02:00 at +02:00, then
    // 02:00 and 03:00 at +01:00: the repeated 02:00 is told apart by its offset.
    QTest::addRow("summer time ends, hour rows")
        << "Europe/Berlin"_ba
        << QList<qint64>{utc(2026, 10, 24, 23, 0), utc(2026, 10, 25, 0, 0), utc(2026, 10, 25, 1, 0),
                         utc(2026, 10, 25, 2, 0)}
        << int(HistoryTier::Hour)
        << u"25.10.2026 01:00:00;+02:00;1;1;1\r\n25.10.2026 02:00:00;+02:00;1;1;1\r\n"
           "25.10.2026 02:00:00;+01:00;1;1;1\r\n25.10.2026 03:00:00;+01:00;1;1;1\r\n"_s;
    // At 01:00 UTC on 29.03.2026 the clocks jump from 02:00 to 03:00.
    QTest::addRow("summer time begins")
        << "Europe/Berlin"_ba << QList<qint64>{utc(2026, 3, 29, 0, 59), utc(2026, 3, 29, 1, 0)}
        << int(HistoryTier::Full)
        << u"29.03.2026 01:59:00;+01:00;1\r\n29.03.2026 03:00:00;+02:00;1\r\n"_s;
    // The offset carries its sign and minutes: -03:30 in December.
    QTest::addRow("half an hour west of UTC")
        << "America/St_Johns"_ba << QList<qint64>{utc(2026, 12, 13, 12, 0)}
        << int(HistoryTier::Full) << u"13.12.2026 08:30:00;-03:30;1\r\n"_s;
    QTest::addRow("UTC") << "UTC"_ba << QList<qint64>{utc(2026, 12, 13, 12, 0)}
                         << int(HistoryTier::Full) << u"13.12.2026 12:00:00;+00:00;1\r\n"_s;
}

// Every line names one instant, also where local time repeats an hour.
void TestChartCsv::utcOffset()
{
    QFETCH(QByteArray, zone);
    QFETCH(QList<qint64>, times);
    QFETCH(int, tier);
    QFETCH(QString, lines);
    const QTimeZone timeZone(zone);
    // Fails where the system lacks the named zone, rather than comparing against a wrong offset.
    QVERIFY(timeZone.isValid());
    const UtcOffsetFunction offset = [&](qint64 utcSeconds) {
        return timeZone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone::utc()));
    };
    CsvSeries series{u"Vorlauf"_s, u"°C"_s, {}};
    for (const qint64 t : times)
        series.rows.append(HistoryRow{t, 1, 1, 1, 1});
    const QString text = chartCsv({series}, HistoryTier(tier), German, offset);
    // section from field 1 drops the header line and keeps the rest, trailing CRLF included.
    QCOMPARE(text.section(u"\r\n"_s, 1), lines);
    QVERIFY(text.startsWith(u"Zeit;UTC-Versatz;Vorlauf [°C]"_s));
}

void TestChartCsv::fileSuggestion_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file"); // in the folder

    QTest::addRow("plain") << u"Vorlauf"_s << u"Vorlauf.csv"_s;
    // A single dot, spaces, parentheses and umlauts pass through unchanged.
    QTest::addRow("umlauts, spaces and a dot kept")
        << u"Rücklauf Heizkreis 2 (Temp. außen)"_s << u"Rücklauf Heizkreis 2 (Temp. außen).csv"_s;
    // Path separators become underscores; .. parts and leading separators are dropped, so the name
    // stays inside the folder.
    QTest::addRow("upwards and into another folder")
        << u"../../../../tmp/x/pwned"_s << u"tmp_x_pwned.csv"_s;
    QTest::addRow("absolute path") << u"/etc/cron.d/job"_s << u"etc_cron.d_job.csv"_s;
    QTest::addRow("backslashes") << u"..\\..\\Windows\\win.ini"_s << u"Windows_win.ini.csv"_s;
    // A run of dots becomes one underscore, while the single dots of 1076 stay.
    QTest::addRow("dots inside") << u"a..b...c"_s << u"a_b_c.csv"_s;
    // A leading dot is dropped, so the file is not hidden.
    QTest::addRow("hidden file") << u".bashrc"_s << u"bashrc.csv"_s;
    // The tilde stays; only the slashes change, and the dot after a separator is kept.
    QTest::addRow("home folder") << u"~/.ssh/authorized_keys"_s << u"~_.ssh_authorized_keys.csv"_s;
    // Control characters inside become underscores; those at the end leave nothing behind.
    QTest::addRow("control characters") << u"Vor\nlauf\t1\r\x7f"_s << u"Vor_lauf_1.csv"_s;
    QTest::addRow("a nul character") << QString(u"Vor\0lauf"_s) << u"Vor_lauf.csv"_s;
    // The direction override becomes an underscore, so the name reads in the order its characters
    // are stored.
    QTest::addRow("direction override hiding the extension")
        << u"Vorlauf\u202Evsc.exe"_s << u"Vorlauf_vsc.exe.csv"_s;
    // Each run of refused characters becomes one underscore: >: turns into a single _, and the
    // trailing ?*" vanish.
    QTest::addRow("characters Windows refuses")
        << u"Druck <max>: 3|4?*\""_s << u"Druck _max_ 3_4.csv"_s;
    // When nothing is left, the fixed name verlauf.csv is offered instead.
    QTest::addRow("only dots and separators") << u"../.."_s << u"verlauf.csv"_s;
    QTest::addRow("only spaces") << u"   "_s << u"verlauf.csv"_s;
    QTest::addRow("empty") << QString() << u"verlauf.csv"_s;
    // The name is cut at 120 bytes of UTF-8, not counting .csv: 300 a give 120.
    QTest::addRow("long") << QString(300, u'a') << QString(120, u'a') + u".csv"_s;
    // ä takes two bytes in UTF-8, so 60 of them fill the 120.
    QTest::addRow("long in two-byte letters")
        << QString(300, u'ä') << QString(60, u'ä') + u".csv"_s;
    // 30 four-byte characters fit in 120 bytes; the 31st is not cut in half.
    QString emoji;
    for (int i = 0; i < 40; ++i)
        emoji += u"🔥"_s;
    // Each emoji is two UTF-16 units, so left(60) keeps exactly 30 of them.
    QTest::addRow("long in four-byte characters") << emoji << emoji.left(60) + u".csv"_s;
    // Cutting at 120 bytes leaves 119 a and a space; the trailing space is then dropped.
    QTest::addRow("cut before a trailing space")
        << QString(119, u'a') + u" b"_s << QString(119, u'a') + u".csv"_s;
}

// Whatever the logger calls a channel, the file dialog opens in the folder
// given, with a name of that channel that stays in it.
void TestChartCsv::fileSuggestion()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    const QString folder = u"/home/nutzer/Dokumente"_s;
    // The suggestion is the folder, a slash and the cleaned name, whatever the name contained.
    QCOMPARE(csvFileSuggestion(name, folder), folder + u'/' + file);
}

KVR_TEST_GUILESS_MAIN(TestChartCsv)
#include "tst_chartcsv.moc"

// From the typed address to the request address and the kind of source.
#include "link/addressnormalizer.h"
#include "testmain.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Test class for the address normalizer, run through a data-driven slot pair in which each row is
// one case.
class TestAddressNormalizer : public QObject
{
    Q_OBJECT

private slots:
    void normalizeAddress_data();
    void normalizeAddress();
};

void TestAddressNormalizer::normalizeAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("projektUrl");
    QTest::addColumn<bool>("fastUpdate");

    QTest::addRow("bare host") << u"10.0.0.5"_s << u"http://10.0.0.5:1987"_s << true;
    QTest::addRow("scheme, no path") << u"http://10.0.0.5"_s << u"http://10.0.0.5:1987"_s << true;
    QTest::addRow("root path") << u"http://10.0.0.5/"_s << u"http://10.0.0.5:1987/"_s << true;
    QTest::addRow("path without scheme")
        << u"10.0.0.5/werte"_s << u"http://10.0.0.5:1987/werte"_s << true;
    QTest::addRow("own port kept")
        << u"http://10.0.0.5:8080"_s << u"http://10.0.0.5:8080"_s << true;
    QTest::addRow("https") << u"https://10.0.0.5"_s << u"https://10.0.0.5:1987"_s << true;
    // In the script rows, fastUpdate is false and no port is added. Lower-case "ausw.php" and
    // "ausw_o.php" both become "ausw_r.php", while "AUSW.PHP" and "Daten.PhP" stay as typed.
    QTest::addRow("evaluation script")
        << u"http://10.0.0.7/anlage/ausw.php"_s << u"http://10.0.0.7/anlage/ausw_r.php"_s << false;
    QTest::addRow("other script name")
        << u"10.0.0.7/ausw_o.php"_s << u"http://10.0.0.7/ausw_r.php"_s << false;
    QTest::addRow("script with port")
        << u"http://10.0.0.7:8080/ausw.php"_s << u"http://10.0.0.7:8080/ausw_r.php"_s << false;
    QTest::addRow("script name upper case")
        << u"http://10.0.0.7/AUSW.PHP"_s << u"http://10.0.0.7/AUSW.PHP"_s << false;
    // ".htm" does not count as a script, so this address is handled like any device address.
    QTest::addRow("static page on a device")
        << u"http://10.0.0.5/ausw.htm"_s << u"http://10.0.0.5:1987/ausw.htm"_s << true;

    // The scheme is recognised in lower case only; the ":" at position 11
    // then stops the port step.
    QTest::addRow("upper-case scheme")
        << u"HTTP://10.0.0.5"_s << u"http://HTTP://10.0.0.5"_s << true;
    QTest::addRow("short host: no slash from position 10 on")
        << u"http://ab/x"_s << u"http://ab/x:1987"_s << true;
    // An empty address still gets the scheme and the port, with nothing between them.
    QTest::addRow("empty address") << QString() << u"http://:1987"_s << true;
    QTest::addRow(".php in mixed case is a script")
        << u"http://10.0.0.7/Daten.PhP"_s << u"http://10.0.0.7/Daten.PhP"_s << false;
    QTest::addRow("script name twice: first replaced")
        << u"http://10.0.0.7/ausw.php/ausw.php"_s << u"http://10.0.0.7/ausw_r.php/ausw.php"_s
        << false;
}

void TestAddressNormalizer::normalizeAddress()
{
    QFETCH(QString, url);
    QFETCH(QString, projektUrl);
    QFETCH(bool, fastUpdate);

    // The "::" picks the free function; inside this member, the unqualified name would find the
    // slot normalizeAddress() itself.
    const NormalizedAddress address = ::normalizeAddress(url);
    QCOMPARE(address.projektUrl, projektUrl);
    QCOMPARE(address.fastUpdate, fastUpdate);
}

KVR_TEST_APPLESS_MAIN(TestAddressNormalizer)
#include "tst_addressnormalizer.moc"

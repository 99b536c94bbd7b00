// The form-encoded request body, byte for byte.
#include "link/formbody.h"
#include "testmain.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestFormBody : public QObject
{
    Q_OBJECT

private slots:
    void requestBody_data();
    void requestBody();
    void percentEncode_data();
    void percentEncode();
    void encodeForm();
};

// Each row gives a command and the exact body expected for it; every body has the same fixed first
// field, then cmd, then p1 and p2 both set to 0, joined by "&" with no trailing delimiter.
void TestFormBody::requestBody_data()
{
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QByteArray>("body");

    QTest::addRow("project") << u"get_name"_s << "xM48=pf6w29qe&cmd=get_name&p1=0&p2=0"_ba;
    QTest::addRow("current values") << u"get_akt"_s << "xM48=pf6w29qe&cmd=get_akt&p1=0&p2=0"_ba;
}

void TestFormBody::requestBody()
{
    QFETCH(QString, cmd);
    QFETCH(QByteArray, body);

    QCOMPARE(::requestBody(cmd), body);
}

void TestFormBody::percentEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");

    QTest::addRow("unreserved copied") << u"AZaz09-._"_s << "AZaz09-._"_ba;
    QTest::addRow("space") << u"a b"_s << "a%20b"_ba;
    // The tilde is escaped as well, so only letters, digits, "-", "." and "_" pass through
    // unchanged.
    QTest::addRow("percent and tilde") << u"%~"_s << "%25%7E"_ba;
    QTest::addRow("form delimiters") << u"a&b=c+d"_s << "a%26b%3Dc%2Bd"_ba;
    // The text is first turned into UTF-8, and then each byte is written as %XX in upper-case hex:
    // "ä" becomes C3 A4.
    QTest::addRow("UTF-8 bytes, upper-case hex") << u"ä€"_s << "%C3%A4%E2%82%AC"_ba;
    QTest::addRow("control characters") << u"\r\n"_s << "%0D%0A"_ba;
    QTest::addRow("empty") << QString() << QByteArray();
}

void TestFormBody::percentEncode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);

    QCOMPARE(::percentEncode(text), encoded);
}

void TestFormBody::encodeForm()
{
    // Names and values are encoded separately. An empty value or an empty name still keeps its "="
    // and its pair.
    QCOMPARE(::encodeForm({{u"a b"_s, u"x&y"_s}, {u"c"_s, QString()}, {QString(), u"~"_s}}),
             "a%20b=x%26y&c=&=%7E"_ba);
    // No pairs give an empty body, with no stray "&".
    QCOMPARE(::encodeForm({}), QByteArray());
}

KVR_TEST_APPLESS_MAIN(TestFormBody)
#include "tst_formbody.moc"

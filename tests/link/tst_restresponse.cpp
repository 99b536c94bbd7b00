// The reply object: reply text in, JSON value out on demand.
#include "link/jsontext.h"
#include "link/restresponse.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestRestResponse : public QObject
{
    Q_OBJECT

private slots:
    void jsonValue_data();
    void jsonValue();
    void newReplyDropsOldValue();
};

void TestRestResponse::jsonValue_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<QString>("geraet"); // JsonString(value, "geraet")

    QTest::addRow("object") << uR"({"geraet": "Kalvoran"})"_s << true << u"Kalvoran"_s;
    QTest::addRow("non-ASCII text")
        << uR"({"geraet": "Wärmezähler m³"})"_s << true << u"Wärmezähler m³"_s;
    QTest::addRow("top-level number") << u"42"_s << true << QString();
    QTest::addRow("top-level null") << u"null"_s << true << QString();
    QTest::addRow("top-level array") << u"[]"_s << true << QString();
    QTest::addRow("surrounding white space") << u"\r\n {\"geraet\":\"x\"} \n"_s << true << u"x"_s;
    QTest::addRow("empty") << QString() << false << QString();
    QTest::addRow("white space only") << u" \r\n"_s << false << QString();
    QTest::addRow("plain text") << u"Forbidden"_s << false << QString();
    QTest::addRow("HTML error page")
        << u"<html><body><h1>404 Not Found</h1></body></html>"_s << false << QString();
    QTest::addRow("cut off") << uR"({"geraet": "Kal)"_s << false << QString();
    QTest::addRow("trailing comma") << u"[1,]"_s << false << QString();
    QTest::addRow("two values") << u"{} {}"_s << false << QString();
    QTest::addRow("number beyond the double range") << u"1e400"_s << false << QString();
    QTest::addRow("integer beyond 64 bits in an ignored member")
        << uR"({"seriennr": 18446744073709551616, "geraet": "x"})"_s << true << u"x"_s;
    QTest::addRow("integers beyond 64 bits everywhere")
        << uR"([-9223372036854775809, {"a": [99999999999999999999]}, 1e2, 0.5])"_s << true
        << QString();
    QTest::addRow("integer beyond the double range")
        << u"[1%1]"_s.arg(QString(400, u'0')) << false << QString();
    QTest::addRow("long integer with a leading zero stays invalid")
        << u"[012345678901234567890]"_s << false << QString();
    QTest::addRow("long integer after a fraction stays invalid")
        << u"[1.5 18446744073709551616]"_s << false << QString();
    QTest::addRow("nested too deep")
        << QString(2000, u'[') + QString(2000, u']') << false << QString();
}

void TestRestResponse::jsonValue()
{
    QFETCH(QString, content);
    QFETCH(bool, hasValue);
    QFETCH(QString, geraet);

    RestResponse response;
    response.setReply(200, content);
    QCOMPARE(response.content(), content);
    const auto value = response.jsonValue();
    QCOMPARE(value.has_value(), hasValue);
    if (value)
        QCOMPARE(JsonString(*value, "geraet"), geraet);
    // Asking again gives the same value without parsing anew.
    QCOMPARE(response.jsonValue().has_value(), hasValue);
}

void TestRestResponse::newReplyDropsOldValue()
{
    RestResponse response;
    response.setReply(200, uR"({"geraet": "alt"})"_s);
    QVERIFY(response.jsonValue());

    response.setReply(404, u"<html>Not Found</html>"_s);
    QCOMPARE(response.statusCode(), 404);
    QVERIFY(!response.jsonValue());

    response.setReply(200, uR"({"geraet": "neu"})"_s);
    const auto value = response.jsonValue();
    QVERIFY(value);
    QCOMPARE(JsonString(*value, "geraet"), u"neu"_s);
}

QTEST_APPLESS_MAIN(TestRestResponse)
#include "tst_restresponse.moc"

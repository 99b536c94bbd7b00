// The reply text as the replies parse it: which texts hold a JSON value, and
// the reply object that carries the text from the exchange to the readers.
#include "link/jsontext.h"
#include "link/restresponse.h"
#include "testmain.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

class TestRestResponse : public QObject
{
    Q_OBJECT

private slots:
    void jsonValue_data();
    void jsonValue();
    void newReplyDropsOldValue();
    void textEndsAtItsSize_data();
    void textEndsAtItsSize();
};

void TestRestResponse::jsonValue_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<QString>("geraet"); // the text of member "geraet"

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
    QTest::addRow("number beyond the double range") << u"1e400"_s << true << QString();
    QTest::addRow("number beyond the double range in a member")
        << uR"({"geraet": -1e400})"_s << true << u"-1e400"_s;
    QTest::addRow("integer beyond 64 bits in an ignored member")
        << uR"({"seriennr": 18446744073709551616, "geraet": "x"})"_s << true << u"x"_s;
    QTest::addRow("integers beyond 64 bits everywhere")
        << uR"([-9223372036854775809, {"a": [99999999999999999999]}, 1e2, 0.5])"_s << true
        << QString();
    QTest::addRow("integer beyond the double range")
        << u"[1%1]"_s.arg(QString(400, u'0')) << true << QString();
    QTest::addRow("number beyond the double range as a member name stays invalid")
        << uR"({1e400: 1, "geraet": "x"})"_s << false << QString();
    QTest::addRow("number beyond the double range after a fraction stays invalid")
        << u"[1.5 1e400]"_s << false << QString();
    QTest::addRow("number beyond the double range with a leading zero stays invalid")
        << u"[01e400]"_s << false << QString();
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
    const QByteArray json = response.content().toUtf8();
    const std::optional<QString> member = jsonMemberTextOf(json, "geraet");
    QCOMPARE(member.has_value(), hasValue);
    if (member)
        QCOMPARE(*member, geraet);
    // Parsing again gives the same.
    QCOMPARE(jsonMemberTextOf(json, "geraet"), member);
}

void TestRestResponse::newReplyDropsOldValue()
{
    RestResponse response;
    response.setReply(200, uR"({"geraet": "alt"})"_s);
    QCOMPARE(jsonMemberTextOf(response.content().toUtf8(), "geraet"), u"alt"_s);

    response.setReply(404, u"<html>Not Found</html>"_s);
    QCOMPARE(response.statusCode(), 404);
    QVERIFY(!jsonMemberTextOf(response.content().toUtf8(), "geraet"));

    response.setReply(200, uR"({"geraet": "neu"})"_s);
    QCOMPARE(response.statusCode(), 200);
    QCOMPARE(jsonMemberTextOf(response.content().toUtf8(), "geraet"), u"neu"_s);
}

void TestRestResponse::textEndsAtItsSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("size"); // of the text at the start of `bytes`
    QTest::addColumn<std::optional<QString>>("text");

    QTest::addRow("number continued behind the end") << "12345"_ba << 3 << std::optional(u"123"_s);
    QTest::addRow("object, then other bytes")
        << R"({"a": 1} {"b": 2})"_ba << 8 << std::optional(QString());
    QTest::addRow("string closed only behind the end")
        << R"("abc")"_ba << 4 << std::optional<QString>();
    QTest::addRow("integer beyond 64 bits continued behind the end")
        << "18446744073709551616.5"_ba << 20 << std::optional(u"1.84467440737096e+19"_s);
    QTest::addRow("nothing of it") << "42"_ba << 0 << std::optional<QString>();
}

void TestRestResponse::textEndsAtItsSize()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, size);
    QFETCH(std::optional<QString>, text);

    // The reply text is what its size says, wherever the bytes behind it come from.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(jsonValueTextOf(QByteArrayView(bytes).first(size)), text);
}

KVR_TEST_APPLESS_MAIN(TestRestResponse)
#include "tst_restresponse.moc"

// The reply text as the replies parse it: which texts hold a JSON value, and
// the reply object that carries the text from the exchange to the readers.
#include "link/jsontext.h"
#include "link/replytext.h"
#include "link/restresponse.h"
#include "testmain.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test runs each private slot as a test; each slot ending in _data fills the rows for the slot
// of the same name without that suffix. The tests cover jsonMemberTextOf on reply bodies, a new
// reply replacing the old one, jsonValueTextOf bounded by a view's size, and body conversion to
// UTF-8.
class TestRestResponse : public QObject
{
    Q_OBJECT

private slots:
    void jsonValue_data();
    void jsonValue();
    void newReplyDropsOldValue();
    void textEndsAtItsSize_data();
    void textEndsAtItsSize();
    void bodyAsUtf8_data();
    void bodyAsUtf8();
};

// Each row pairs a body text with whether jsonMemberTextOf finds exactly one JSON value in it.
// When it does, the row also gives the expected text of member "geraet". A row with hasValue true
// and an empty geraet column expects a present but empty text, as for a top-level number, null or
// array.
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
    // Numbers past the double range keep a body valid as long as the JSON grammar holds. In a
    // member, the text is the number as written ("-1e400"), not a converted value.
    QTest::addRow("number beyond the double range") << u"1e400"_s << true << QString();
    QTest::addRow("number beyond the double range in a member")
        << uR"({"geraet": -1e400})"_s << true << u"-1e400"_s;
    QTest::addRow("integer beyond 64 bits in an ignored member")
        << uR"({"seriennr": 18446744073709551616, "geraet": "x"})"_s << true << u"x"_s;
    QTest::addRow("integers beyond 64 bits everywhere")
        << uR"([-9223372036854775809, {"a": [99999999999999999999]}, 1e2, 0.5])"_s << true
        << QString();
    // The argument is 400 zeros, so the array holds a 1 followed by 400 zeros: an integer with no
    // double near it.
    QTest::addRow("integer beyond the double range")
        << u"[1%1]"_s.arg(QString(400, u'0')) << true << QString();
    // These rows break the grammar apart from the number's size (a number as a name, no comma, a
    // leading zero), so no value is found.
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
    // Two thousand opening brackets, then as many closing ones: well-formed, yet the row expects
    // no value.
    QTest::addRow("nested too deep")
        << QString(2000, u'[') + QString(2000, u']') << false << QString();
}

void TestRestResponse::jsonValue()
{
    QFETCH(QString, content);
    QFETCH(bool, hasValue);
    QFETCH(QString, geraet);

    // A 200 status and the content as UTF-8 bytes; text() must give back the very string, the
    // empty and non-ASCII rows included.
    RestResponse response;
    response.setReply(200, content.toUtf8());
    QCOMPARE(response.text(), content);
    const QByteArray json = response.body();
    const std::optional<QString> member = jsonMemberTextOf(json, "geraet");
    QCOMPARE(member.has_value(), hasValue);
    if (member)
        QCOMPARE(*member, geraet);
    // Parsing again gives the same.
    QCOMPARE(jsonMemberTextOf(json, "geraet"), member);
}

// One response object takes three replies in turn. Each setReply must replace both the status and
// the body, so the HTML 404 body yields no member right after a JSON one, and the third reply
// reads "neu", not "alt".
void TestRestResponse::newReplyDropsOldValue()
{
    RestResponse response;
    response.setReply(200, R"({"geraet": "alt"})"_ba);
    QCOMPARE(jsonMemberTextOf(response.body(), "geraet"), u"alt"_s);

    response.setReply(404, "<html>Not Found</html>"_ba);
    QCOMPARE(response.statusCode(), 404);
    QVERIFY(!jsonMemberTextOf(response.body(), "geraet"));

    response.setReply(200, R"({"geraet": "neu"})"_ba);
    QCOMPARE(response.statusCode(), 200);
    QCOMPARE(jsonMemberTextOf(response.body(), "geraet"), u"neu"_s);
}

void TestRestResponse::textEndsAtItsSize_data()
{
    // The bytes run past the text; size says where the text ends.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("size"); // of the text at the start of `bytes`
    QTest::addColumn<std::optional<QString>>("text");

    // Cut at 3 bytes, "12345" must read as the number 123, not 12345.
    QTest::addRow("number continued behind the end") << "12345"_ba << 3 << std::optional(u"123"_s);
    // The first 8 bytes are exactly {"a": 1}. An object gives a present but empty text, and the
    // object behind it is outside the view.
    QTest::addRow("object, then other bytes")
        << R"({"a": 1} {"b": 2})"_ba << 8 << std::optional(QString());
    // The closing quote lies outside the 4 bytes, so there is no value.
    QTest::addRow("string closed only behind the end")
        << R"("abc")"_ba << 4 << std::optional<QString>();
    // The 20 bytes are the integer, without ".5". Its text is the double written with 15
    // significant digits, not its source digits.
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
    // first(size) gives a view of the leading bytes without copying them, so the bytes behind it
    // stay in memory right after the view's end.
    QCOMPARE(jsonValueTextOf(QByteArrayView(bytes).first(size)), text);
}

// The readers get the body as UTF-8 bytes: converted from the charset the
// reply names, the very bytes when they already are what decoding gives.
void TestRestResponse::bodyAsUtf8_data()
{
    // sameBytes says whether replyBodyUtf8 returns the input buffer itself (same data pointer)
    // rather than new bytes. The text column stays null where a row does not fix the decoded text.
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text"); // the decoded text, when the row names it
    QTest::addColumn<bool>("sameBytes");

    // Valid UTF-8 under no charset, a UTF-8 name, "utf8" or an unknown name keeps the buffer.
    // Latin-1, windows-1252, malformed or cut-off sequences, an encoded surrogate and a leading
    // byte order mark give new bytes.
    QTest::addRow("UTF-8, no charset")
        << "application/json"_ba
        << "{\"a\":\"W\xc3\xa4rme\"}"_ba << u"{\"a\":\"Wärme\"}"_s << true;
    QTest::addRow("UTF-8 named") << "text/html; charset=UTF-8"_ba
                                 << "\xc2\xb0"
                                    "C"_ba
                                 << u"°C"_s << true;
    QTest::addRow("no Content-Type") << QByteArray() << "12\xc2\xb0"_ba << u"12°"_s << true;
    QTest::addRow("empty body") << "application/json"_ba << QByteArray() << QString() << true;
    QTest::addRow("NUL byte kept")
        << "text/plain"_ba << QByteArray("a\0b", 3) << QString(u"a\0b"_s) << true;
    QTest::addRow("Latin-1") << "text/plain; charset=ISO-8859-1"_ba
                             << "W\xe4rme 12\xb0"_ba << u"Wärme 12°"_s << false;
    QTest::addRow("Windows-1252, quoted") << "text/html; Charset=\"windows-1252\""_ba
                                          << "\x80 5"_ba << u"€ 5"_s << false;
    QTest::addRow("UTF-8 by another name") << "text/plain; charset=utf8"_ba
                                           << "\xc2\xb0"_ba << u"°"_s << true;
    QTest::addRow("unknown charset read as UTF-8") << "text/plain; charset=x-unbekannt"_ba
                                                   << "Gr\xc3\xbc\xc3\x9f"_ba << u"Grüß"_s << true;
    QTest::addRow("malformed UTF-8 replaced") << "text/plain; charset=utf-8"_ba
                                              << "a\xff\xfe"
                                                 "b"_ba
                                              << u"a\ufffd\ufffdb"_s << false;
    QTest::addRow("cut-off sequence at the end") << "application/json"_ba
                                                 << "[\"\xc3"_ba << u"[\"\ufffd"_s << false;
    // The decoded text is left unchecked here. sameBytes false still requires bytes other than the
    // input.
    QTest::addRow("encoded surrogate replaced") << "application/json"_ba
                                                << "\xed\xa0\x80"_ba << QString() << false;
    QTest::addRow("byte order mark, no charset") << "application/json"_ba
                                                 << "\xef\xbb\xbf{}"_ba << QString() << false;
    QTest::addRow("byte order mark, UTF-8 named") << "application/json; charset=utf-8"_ba
                                                  << "\xef\xbb\xbf{}"_ba << QString() << false;
}

void TestRestResponse::bodyAsUtf8()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(bool, sameBytes);

    // The fast path and the decoding path must agree byte for byte, and the result must be valid
    // UTF-8 even for the malformed rows.
    const QByteArray utf8 = replyBodyUtf8(body, contentType);
    // Exactly what the decoded text gives, whichever way it was made.
    const QString decoded = decodeReplyBody(body, contentType);
    QCOMPARE(utf8, decoded.toUtf8());
    QVERIFY(utf8.isValidUtf8());
    if (!text.isNull())
        QCOMPARE(decoded, text);
    // Empty bodies are skipped, since the pointer of an empty array says nothing about sharing.
    if (!body.isEmpty())
        QCOMPARE(utf8.constData() == body.constData(), sameBytes);

    RestResponse response;
    // The response gets the converted bytes together with the charset the header names, yet its
    // text must still equal the decoded text. So in the Latin-1 row, the UTF-8 bytes must not be
    // decoded a second time as Latin-1.
    response.setReply(200, utf8, charsetOf(contentType));
    QCOMPARE(response.text(), decoded);
}

KVR_TEST_APPLESS_MAIN(TestRestResponse)
#include "tst_restresponse.moc"

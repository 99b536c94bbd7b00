/*
 * Builds the form body of a request. percentEncode escapes each UTF-8 byte outside the unreserved
 * set, encodeForm joins the encoded name=value pairs, and requestBody supplies the fixed four
 * fields around a command.
 */
#include "link/formbody.h"

using namespace Qt::StringLiterals;

namespace {

// The access code the sources expect with every request.
constexpr char AccessCode[] = "pf6w29qe";

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

} // namespace

QByteArray percentEncode(const QString& text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray encoded;
    // Three output bytes per input byte is the worst case, when every byte is escaped.
    encoded.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        // A space becomes "%20" rather than "+", and "~" is escaped too.
        if (isUnreserved(c)) {
            encoded.append(c);
        } else {
            // The unsigned cast keeps bytes above 0x7F from indexing Hex negatively. For example,
            // "ä" is UTF-8 C3 A4 and becomes "%C3%A4".
            const auto byte = static_cast<unsigned char>(c);
            encoded.append('%');
            encoded.append(Hex[byte >> 4]);
            encoded.append(Hex[byte & 0x0F]);
        }
    }
    return encoded;
}

QByteArray encodeForm(const std::vector<std::pair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // "&" goes only between pairs, so an empty field list yields an empty body.
        if (!body.isEmpty())
            body.append('&');
        body.append(percentEncode(name));
        body.append('=');
        body.append(percentEncode(value));
    }
    return body;
}

QByteArray requestBody(const QString& cmd)
{
    return encodeForm({{u"xM48"_s, QString::fromLatin1(AccessCode)},
                       {u"cmd"_s, cmd},
                       {u"p1"_s, u"0"_s},
                       {u"p2"_s, u"0"_s}});
}

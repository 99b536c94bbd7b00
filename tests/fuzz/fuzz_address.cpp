// The address the user typed: its request address, and the form body that
// carries text to the source.
#include "fuzzcheck.h"

#include "link/addressnormalizer.h"
#include "link/formbody.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes behind a percent-encoded text, or nothing when the text holds
// anything but unreserved characters and "%" with two upper-case hex digits.
std::optional<QByteArray> percentDecode(const QByteArray& encoded)
{
    QByteArray bytes;
    for (qsizetype at = 0; at < encoded.size(); ++at) {
        const char c = encoded[at];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_') {
            bytes.append(c);
            continue;
        }
        if (c != '%' || at + 2 >= encoded.size() || hexDigit(encoded[at + 1]) < 0 ||
            hexDigit(encoded[at + 2]) < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(hexDigit(encoded[at + 1]) * 16 + hexDigit(encoded[at + 2])));
        at += 2;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString typed = QString::fromUtf8(fuzzBytes(data, size));
    const NormalizedAddress address = normalizeAddress(typed);
    const QString& url = address.projektUrl;
    FUZZ_CHECK(url.startsWith(u"http://"_s) || url.startsWith(u"https://"_s));
    FUZZ_CHECK(url.size() >= typed.size());

    // Whatever the text, the body must carry it unchanged and nothing else.
    const QByteArray encoded = percentEncode(url);
    FUZZ_CHECK(percentDecode(encoded) == url.toUtf8());

    const QByteArray body = requestBody(typed);
    const QByteArray cmdField = "&cmd=" + percentEncode(typed) + "&";
    FUZZ_CHECK(body.startsWith("xM48="));
    FUZZ_CHECK(body.contains(cmdField));
    FUZZ_CHECK(body.endsWith("&p1=0&p2=0"));
    FUZZ_CHECK(body.count('&') == 3);
    return 0;
}

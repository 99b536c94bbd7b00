#include "link/addressnormalizer.h"

namespace {

// The port and "/" searches start here: beyond "http://" or "https://" and the
// first characters of the host, so the scheme's own ":" and "//" never count.
constexpr qsizetype PortSearchStart = 10;

void replaceFirst(QString& text, QStringView from, QStringView to)
{
    const qsizetype at = text.indexOf(from);
    if (at >= 0)
        text.replace(at, from.size(), to.toString());
}

} // namespace

NormalizedAddress normalizeAddress(const QString& url)
{
    NormalizedAddress result;
    QString& projektUrl = result.projektUrl;
    projektUrl = url;

    // Only the two lower-case forms count as a scheme.
    if (!projektUrl.startsWith(u"http://") && !projektUrl.startsWith(u"https://"))
        projektUrl.prepend(u"http://");

    result.fastUpdate = !projektUrl.toUpper().contains(u".PHP");

    // A device listens on its own port; a server script keeps the address's port.
    if (result.fastUpdate && projektUrl.indexOf(u':', PortSearchStart) < 0) {
        const QString port = u':' + QString::number(DevicePort);
        const qsizetype slash = projektUrl.indexOf(u'/', PortSearchStart);
        if (slash >= 0)
            projektUrl.insert(slash, port);
        else
            projektUrl.append(port);
    }

    // The evaluation scripts answer the protocol under their "_r" name.
    replaceFirst(projektUrl, u"/ausw.php", u"/ausw_r.php");
    replaceFirst(projektUrl, u"/ausw_o.php", u"/ausw_r.php");
    return result;
}

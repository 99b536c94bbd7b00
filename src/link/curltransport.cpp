#include "link/curltransport.h"

struct CurlTransport::Worker
{
};

CurlTransport::CurlTransport() = default;
CurlTransport::~CurlTransport() = default;

QString CurlTransport::post(const RestRequest&, QObject*, Handler)
{
    return QStringLiteral("not implemented");
}

bool CurlTransport::inFlight() const
{
    return false;
}

#include "link/addressnormalizer.h"

NormalizedAddress normalizeAddress(const QString& url)
{
    return {url, true};
}

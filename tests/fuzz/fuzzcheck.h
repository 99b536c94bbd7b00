// What every fuzz target needs: the input as Qt bytes, and a check that
// stops the run with a message, so libFuzzer keeps the input as a crash.
#pragma once

#include "link/replytext.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

inline QByteArray fuzzBytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The body of a reply as the transport hands it on, UTF-8. An input whose
// first line is "Content-Type: ..." brings its own header, charset and all;
// any other input is the body of a reply that names no charset.
inline QByteArray fuzzReplyBody(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const QByteArray header = QByteArrayLiteral("Content-Type:");
    const qsizetype lineEnd = bytes.indexOf('\n');
    if (!bytes.startsWith(header) || lineEnd < 0)
        return replyBodyUtf8(bytes, QByteArrayLiteral("application/json"));
    return replyBodyUtf8(bytes.sliced(lineEnd + 1),
                         bytes.sliced(header.size(), lineEnd - header.size()).trimmed());
}

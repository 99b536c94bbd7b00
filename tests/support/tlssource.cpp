#include "tlssource.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

struct TlsSource::Private
{
    ~Private()
    {
        if (wakeFd >= 0) {
            const std::uint64_t one = 1;
            // Any write to the eventfd makes it readable, which ends the poll in serve().
            [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
        }
        if (thread.joinable())
            thread.join();
        if (listenFd >= 0)
            close(listenFd);
        if (wakeFd >= 0)
            close(wakeFd);
        // SSL_CTX_free does nothing with a null context, so a failed makeContext needs no separate
        // case.
        SSL_CTX_free(context);
    }

    // A fresh key and a certificate for 127.0.0.1 signed with it.
    bool makeContext()
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        bool ok = key && certificate;
        if (ok) {
            ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
            // The certificate is valid from an hour before creation to an hour after it.
            X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
            X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
            X509_NAME* name = X509_get_subject_name(certificate);
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                                       0);
            // The issuer name is the subject and the key signs its own certificate, so the
            // certificate is self-signed.
            X509_set_issuer_name(certificate, name);
            ok = X509_set_pubkey(certificate, key) == 1 &&
                 X509_sign(certificate, key, EVP_sha256()) > 0;
        }
        if (ok) {
            context = SSL_CTX_new(TLS_server_method());
            ok = context && SSL_CTX_use_certificate(context, certificate) == 1 &&
                 SSL_CTX_use_PrivateKey(context, key) == 1;
        }
        // The context holds its own references to the certificate and the key, so the local ones
        // are freed on success and on failure alike.
        X509_free(certificate);
        EVP_PKEY_free(key);
        return ok;
    }

    bool listenOnLoopback()
    {
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        wakeFd = eventfd(0, EFD_CLOEXEC);
        if (listenFd < 0 || wakeFd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Port 0 lets the kernel choose a free port, which getsockname reads back.
        if (bind(listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listenFd, 8) != 0 ||
            getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port = ntohs(address.sin_port);
        return true;
    }

    void serve()
    {
        for (;;) {
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The wake-up is checked before accept, so a pending connection does not delay
            // shutdown.
            if (fds[0].revents != 0)
                return;
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // The client gives up in the handshake; a time-out keeps a client
            // that does not from holding the thread.
            timeval limit{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* ssl = SSL_new(context);
            if (ssl) {
                SSL_set_fd(ssl, fd);
                // SSL_accept reads under the five-second limit. A failed or timed-out handshake
                // just frees the object and closes the socket.
                if (SSL_accept(ssl) == 1)
                    SSL_shutdown(ssl);
                SSL_free(ssl);
            }
            close(fd);
        }
    }

    SSL_CTX* context = nullptr;
    int listenFd = -1;
    int wakeFd = -1;
    quint16 port = 0;
    std::thread thread;
};

TlsSource::TlsSource()
    : d(std::make_unique<Private>())
{
    // Because of the && order, no socket is opened when the certificate cannot be made, and either
    // failure leaves no thread.
    if (d->makeContext() && d->listenOnLoopback())
        d->thread = std::thread([this] { d->serve(); });
}

TlsSource::~TlsSource() = default;

bool TlsSource::isListening() const
{
    // Listening means the thread started, which needs both the context and the socket.
    return d->thread.joinable();
}

quint16 TlsSource::port() const
{
    return d->port;
}

QString TlsSource::url() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(d->port);
}

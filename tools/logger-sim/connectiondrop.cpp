#include "connectiondrop.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

} // namespace

namespace {

// Shuts down (never closes) the sockets of this process whose ports match;
// the descriptors stay with httplib, which closes them when its next read or
// write fails. remotePort < 0 matches any peer.
int shutdownSockets(int localPort, int remotePort)
{
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return 0;
    int count = 0;
    while (const dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(fds))
            continue;
        struct stat info = {};
        if (fstat(int(fd), &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_storage local = {};
        sockaddr_storage peer = {};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        if (portOf(local) == localPort && (remotePort < 0 || portOf(peer) == remotePort)) {
            shutdown(int(fd), SHUT_RDWR);
            ++count;
        }
    }
    closedir(fds);
    return count;
}

} // namespace

bool dropConnection(const httplib::Request& request)
{
    // The handler is not told its socket; it is the one whose two ends carry
    // the request's port numbers.
    return shutdownSockets(request.local_port, request.remote_port) > 0;
}

void dropAllConnections(int localPort)
{
    shutdownSockets(localPort, -1);
}

void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

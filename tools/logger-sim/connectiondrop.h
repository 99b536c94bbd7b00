// Ends the connection an httplib handler is answering without any reply, so
// the client sees a peer that hung up. httplib has no call for that.
#pragma once

namespace httplib {
struct Request;
}

// Shuts the request's socket down in both directions (the client gets an
// empty reply). Returns false when the socket could not be found. The server
// then fails to write its response: the process must ignore SIGPIPE.
bool dropConnection(const httplib::Request& request);

// Ends every connection accepted on this port, idle keep-alive ones
// included: a stopped httplib server otherwise waits for them to time out.
void dropAllConnections(int localPort);

// httplib writes without MSG_NOSIGNAL; a client that hangs up early would
// otherwise end the whole process.
void ignoreBrokenPipes();

#pragma once

#include <cstddef>

namespace storeserver {

// What one client may take of the store server (see GuardedHttp.h for how each is enforced).
struct ConnectionLimits
{
    // A request body, after its transfer and content codings are undone.
    size_t maxBodyBytes = 16 * 1024 * 1024;
    // The request line and headers together.
    size_t maxHeaderBytes = 64 * 1024;
    int maxConnectionsPerClient = 16;
    int maxConnections = 256;
    // How long a kept-alive connection waits for its next request.
    int idleSeconds = 5;
    // How long a request and its answer may wait on the client, plus one second for every
    // minBytesPerSecond moved.
    int requestSeconds = 10;
    size_t minBytesPerSecond = 16 * 1024;
    int maxRequestsPerConnection = 100;
};

} // namespace storeserver

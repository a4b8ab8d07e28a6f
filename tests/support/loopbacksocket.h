#pragma once

#include <QtGlobal>

#include <cstdint>

// The few socket calls the loopback servers make, the same on Linux and on
// Windows (Winsock): TCP on 127.0.0.1 only, blocking sockets.
namespace loopbacksocket {

// A socket: a file descriptor on Linux, a SOCKET on Windows.
using Handle = std::intptr_t;
inline constexpr Handle Invalid = -1;

// A socket listening on 127.0.0.1 at a port the system picks, or Invalid;
// *port is set to that port.
Handle listenLoopback(int backlog, quint16* port);
// A connection to 127.0.0.1:port, or Invalid.
Handle connectLoopback(quint16 port);
// The next connection to a listening socket, or Invalid; *retry tells an
// interrupted or aborted accept from a listener that was shut down.
Handle accept(Handle listener, bool* retry);

// Every byte, or false once the peer is gone (never a signal).
bool sendAll(Handle socket, const char* data, qsizetype size);
// What recv() gives: bytes read, 0 at the end, below 0 on an error.
qint64 receive(Handle socket, char* out, qsizetype size);

// Waits up to timeoutMs for any of count sockets to be readable, closed or in
// error; ready[i] tells which. Returns how many, 0 on time-out, -1 on error.
int waitReadable(const Handle* sockets, bool* ready, int count, int timeoutMs);

void shutdownWrite(Handle socket);
// Ends both directions, so that a thread blocked reading it wakes up.
void shutdownBoth(Handle socket);
// Makes a thread blocked in accept() on the listener return: on Linux shutting
// the listener down does it; Winsock needs a connection to accept.
void wakeAccept(Handle listener, quint16 port);
void close(Handle socket);

} // namespace loopbacksocket

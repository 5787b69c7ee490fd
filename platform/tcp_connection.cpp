// What the TCP connection does the same way on every system, over the
// system's own parts in posix/ and win32/tcp_connection.cpp.
#include "tcp_connection.h"

namespace platform {

void TcpConnection::Finish(SteadyClock::time_point deadline) {
  if (EndSending()) {
    // A peer that goes on sending would keep every receive busy: the
    // deadline is looked at before each one.
    char buffer[4096];
    size_t received = 0;
    while (SteadyClock::now() < deadline && Receive(buffer, sizeof buffer, deadline, received) &&
           received > 0) {
    }
  }
  Close();
}

}  // namespace platform

// The one wait on a descriptor with a deadline, for every POSIX file of the
// platform layer (posix/poll_for.cpp): poll counts in milliseconds, deadlines
// in time points.
#pragma once

#include "platform/timeout.h"

namespace platform {

// Waits until fd is ready for one of events (POLLIN, POLLOUT), or until
// deadline passes; a deadline that is never waits as long as it takes, and a
// signal does not end the wait. The events that came (a pollfd's revents,
// where POLLHUP, POLLERR and POLLNVAL come unasked), 0 when the deadline came
// first, or -1 with errno set when poll itself failed.
int PollFor(int fd, short events, Deadline deadline);

}  // namespace platform

// How the server says that a step of its listener or of a connection failed.
#pragma once

#include <boost/system/error_code.hpp>

namespace xelbridge {

// Logs "xel-bridge: WHAT: REASON" on standard error, what naming the step that
// failed ("accept", "read", "events write"...). Says nothing for an operation
// the server cancelled itself (operation_aborted, when it closes a connection
// or stops) nor for a client that went (its connection ended, reset or timed
// out): they are no problem of the bridge. A line the same as the one before
// is not repeated, so that a lasting fault (out of descriptors) is logged once
// while it lasts.
void Fail(const boost::system::error_code& error, const char* what);

}  // namespace xelbridge

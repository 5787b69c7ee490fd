// Boost's Asio and Beast as the bridge includes them.
#pragma once

// Boost 1.74's Asio uses std::exchange without including <utility>, which
// GCC 12's headers in C++20 mode no longer bring in on the way; so <utility>
// comes first, and the sorting of includes must leave the order alone.
// clang-format off
#include <utility>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
// clang-format on

// The web virtual display: the page GET / serves.
#pragma once

#include <string_view>

namespace xelbridge {

// The page, HTML with its CSS and script: it shows the display as a customer
// sees it (its rows, blinking, present or away), kept up to date over the
// events WebSocket, and says when the bridge cannot be reached.
std::string_view PageHtml();

}  // namespace xelbridge

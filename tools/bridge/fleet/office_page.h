// Head office's page: every lane's display as the customer sees it, grouped
// by shop, offline and away lanes first, with the reason and since when.
#pragma once

#include <string_view>

namespace xelfleet {

std::string_view OfficePageHtml();

}  // namespace xelfleet

// What help says of the operations, made from their table.
#include <algorithm>

#include "session.h"

namespace hostcli {

const std::string& OperationsHelp() {
  static const std::string help = [] {
    const auto entry = [](const Session::Operation& operation) {
      std::string names;
      for (std::string_view name : operation.names) {
        names += (names.empty() ? "" : ", ") + std::string(name);
      }
      return *operation.synopsis == '\0' ? names : names + " " + operation.synopsis;
    };
    // Descriptions line up in one column, three blanks past the longest
    // entry, so that help reads as a table however the entries grow.
    size_t width = 0;
    for (const auto& operation : Session::Operations()) {
      if (*operation.description != '\0') width = std::max(width, entry(operation).size());
    }
    const size_t column = 2 + width + 3;

    std::string text = "operations (texts in UTF-8; quote texts with blanks):\n";
    std::string undescribed;
    for (const auto& operation : Session::Operations()) {
      const std::string shown = entry(operation);
      if (*operation.description == '\0') {
        undescribed += (undescribed.empty() ? "" : ", ") + shown;
        continue;
      }
      text += "  " + shown + std::string(column - 2 - shown.size(), ' ');
      for (const char* c = operation.description; *c != '\0'; ++c) {
        text += *c;
        if (*c == '\n') text += std::string(column, ' ');
      }
      text += '\n';
    }
    if (!undescribed.empty()) text += "  " + undescribed + "\n";
    return text;
  }();
  return help;
}

}  // namespace hostcli

#include "command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace xeltools {

namespace {

// CLI11's formatter with the usage line given instead of the one it makes
// from the options, which cannot tell how a tool reads its other words.
class Formatter : public CLI::Formatter {
 public:
  explicit Formatter(std::string usage) : usage_(std::move(usage)) {
    label("Usage", "usage");
    label("OPTIONS", "options");
    column_width(24);
  }

  std::string make_usage(const CLI::App*, std::string) const override {
    return "usage: " + usage_ + "\n";
  }

  // The usage line first, then what the tool does, its options and the
  // footer.
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    return make_usage(app, name) + "\n" + make_description(app) + make_groups(app, mode) + "\n" +
           make_footer(app);
  }

  std::string make_group(std::string group, bool positional,
                         std::vector<const CLI::Option*> options) const override {
    for (char& c : group) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return CLI::Formatter::make_group(group, positional, options);
  }

  // An option's value as its option text names it; what an option needs or
  // excludes its description says in words.
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_option_text().empty() ? "" : " " + option->get_option_text();
  }

  const std::string& usage() const { return usage_; }

 private:
  std::string usage_;
};

// A number as help shows it: whole numbers without a fraction or exponent.
std::string Shown(double number) {
  if (number == static_cast<double>(static_cast<long long>(number))) {
    return std::to_string(static_cast<long long>(number));
  }
  std::ostringstream text;
  text << number;
  return text.str();
}

}  // namespace

void SetUsage(CLI::App& app, const std::string& usage) {
  app.formatter(std::make_shared<Formatter>(usage));
  app.set_help_flag("-h,--help", "print this help and leave");
}

CLI::Validator NumberFrom(double low, double high) {
  const std::string range = "from " + Shown(low) + " to " + Shown(high);
  return CLI::Validator(
      [low, high, range](std::string& value) -> std::string {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(number >= low && number <= high)) {
          return "\"" + value + "\" is not a number " + range;
        }
        return "";
      },
      range);
}

CLI::Validator NotEmpty() {
  return CLI::Validator(
      [](std::string& value) -> std::string { return value.empty() ? "must not be empty" : ""; },
      "");
}

int ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return -1;
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    const auto* formatter = dynamic_cast<const Formatter*>(app.get_formatter().get());
    const std::string usage = formatter != nullptr ? formatter->usage() : app.get_name();
    std::fprintf(stderr, "%s: %s\nusage: %s (--help tells more)\n", app.get_name().c_str(),
                 error.what(), usage.c_str());
    return 2;
  }
}

}  // namespace xeltools

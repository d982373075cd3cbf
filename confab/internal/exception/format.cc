/*
 * Expands a format text in one pass from left to right, giving the next argument to each %v, %s,
 * %d, %w or %q; %q alone quotes it.
 */
#include "confab/internal/exception/exception.h"
#include "platform/text/quote.h"

namespace confab::internal::exception {
std::string FormatArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  const FormatArg* next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out += '%';
    } else if (next == args.end() ||
               std::string_view("vsdwq").find(verb) == std::string_view::npos) {
      // An unknown verb, or one with no argument left, stays as written and uses up no argument:
      // "%x %s" with "a" gives "%x a".
      out += '%';
      out += verb;
    } else if (verb == 'q') {
      out += platform::text::QuoteText((next++)->text());
    } else {
      out += (next++)->text();
    }
  }
  return out;
}

}  // namespace confab::internal::exception

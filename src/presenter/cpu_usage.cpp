#include "presenter/cpu_usage.h"

#include <cmath>
#include <cstdio>

namespace sonavire {
namespace {

// Adds one to a string of decimal digits ("999" -> "1000").
void IncrementDecimal(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

std::string GroupByThrees(const std::string& digits, std::string_view thousands_separator) {
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += thousands_separator;
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

std::string FormatCpuUsage(double percent, std::string_view decimal_separator,
                           std::string_view thousands_separator) {
  const std::string label = "CPU Usage: ";
  if (std::isnan(percent)) return label + "NAN";
  if (std::isinf(percent)) return label + (percent < 0 ? "-INF" : "INF");

  // Thirty decimals leave the first two exact: a double that is not a multiple of 0.01
  // stays further than 1e-20 from one, so rounding at the thirtieth cannot carry up.
  char exact[400];
  std::snprintf(exact, sizeof exact, "%.30f", std::fabs(percent));
  const std::string expansion = exact;
  const size_t point = expansion.find('.');
  std::string integer_digits = expansion.substr(0, point);
  int tenths = expansion[point + 1] - '0';
  const int hundredths = expansion[point + 2] - '0';
  if (hundredths >= 5) {  // at or past the half: away from zero
    if (++tenths == 10) {
      tenths = 0;
      IncrementDecimal(integer_digits);
    }
  }

  const bool shows_zero = tenths == 0 && integer_digits.find_first_not_of('0') == std::string::npos;
  const std::string sign = (percent < 0 && !shows_zero) ? "-" : "";
  return label + sign + GroupByThrees(integer_digits, thousands_separator) + std::string(decimal_separator) +
         static_cast<char>('0' + tenths);
}

}  // namespace sonavire

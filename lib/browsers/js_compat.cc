/*
 * Reproduces JavaScript's number parsing, UTC date arithmetic and slice indexing with doubles. The
 * decimal parsers pick out the accepted characters themselves and pass a plain literal to
 * to_double, while hexadecimal digits are summed directly. NaN is the result for unusable input,
 * and no state is kept between calls.
 */
#include "lib/browsers/js_compat.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace quarn::browsers::js {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading white space as StringToNumber skips it; version texts only ever
// carry ASCII, so that is all we look at.
size_t skip_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  return i;
}

double to_double(const std::string& literal) {
  double value = kNaN;
  auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow or underflow; JavaScript
    // gives Infinity or zero.
    bool tiny = literal.find_first_of("123456789") == std::string::npos ||
                literal.find("e-") != std::string::npos;
    return tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  (void)ptr;
  return value;
}

}  // namespace

double parse_float(std::string_view s) {
  size_t i = skip_space(s);
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (s.substr(i).starts_with("Infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  std::string literal;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) literal += s[i++], ++int_digits;
  if (i < s.size() && s[i] == '.') {
    size_t j = i + 1;
    std::string frac;
    while (j < s.size() && is_digit(s[j])) frac += s[j++], ++frac_digits;
    // A dot counts only with a digit on some side: "5." reads as 5 and ".5" is rebuilt as "0.5",
    // but a lone "." stays unread and ends as NaN.
    if (int_digits + frac_digits > 0) {
      if (int_digits == 0) literal = "0";
      if (frac_digits) literal += "." + frac;
      i = j;
    }
  }
  if (int_digits + frac_digits == 0) return kNaN;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    std::string exp = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
    size_t exp_start = j;
    while (j < s.size() && is_digit(s[j])) exp += s[j++];
    // The exponent is kept only if it has a digit, so "1e+" parses as 1.
    if (j > exp_start) literal += exp;
  }
  double value = to_double(literal);
  return negative ? -value : value;
}

double parse_int(std::string_view s) {
  size_t i = skip_space(s);
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  double value = 0;
  bool any = false;
  // "0x1F" gives 1 * 16 + 15 = 31; "0x" without a hex digit leaves `any` false and gives NaN.
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    for (i += 2; i < s.size(); ++i) {
      char c = s[i];
      int d = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) break;
      value = value * 16 + d;
      any = true;
    }
  } else {
    size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i > start) {
      any = true;
      // Converting the whole run at once rounds once, where adding digit by digit could round
      // repeatedly.
      value = digits_to_number(s.substr(start, i - start));
    }
  }
  if (!any) return kNaN;
  return negative ? -value : value;
}

double digits_to_number(std::string_view digits) {
  if (digits.empty()) return 0;
  return to_double(std::string(digits));
}

double date_utc(double year, double month, double day) {
  if (std::isnan(year)) return kNaN;
  double y = std::trunc(year);
  // Two-digit years belong to the 1900s: 95 means 1995.
  if (y >= 0 && y <= 99) year = 1900 + y;
  // MakeDay, with V8's limits on year and month.
  if (!(year >= -1000000 && year <= 1000000) || !(month >= -10000000 && month <= 10000000) || !std::isfinite(day)) {
    return kNaN;
  }
  int64_t yi = static_cast<int64_t>(std::trunc(year));
  int64_t mi = static_cast<int64_t>(std::trunc(month));
  // Months outside 0 to 11 carry into the year. Division truncates toward zero, so a negative
  // remainder borrows a year: month -1 of 2020 becomes month 11 of 2019.
  yi += mi / 12;
  mi %= 12;
  if (mi < 0) {
    mi += 12;
    yi -= 1;
  }
  // Days from 1970-01-01 to the first of month mi (0-based) of year yi.
  int64_t yy = yi - (mi < 2 ? 1 : 0);
  // Years are counted from March, which puts the leap day last, in eras of 400 years or 146097
  // days. January 1970 has yy 1969, era 4, yoe 369 and doy 306, so doe is 135080 and days is 0.
  int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  int64_t yoe = yy - era * 400;
  int64_t mp = (mi + 10) % 12;
  int64_t doy = (153 * mp + 2) / 5;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  // `day` is 1-based, so day 0 is the last day of the previous month.
  double day_number = static_cast<double>(days) + std::trunc(day) - 1;
  double ms = day_number * 86400000.0;
  if (!(std::fabs(ms) <= 8.64e15)) return kNaN;
  return ms + 0.0;
}

size_t slice_start(double start, size_t length) {
  double n = std::isnan(start) ? 0 : std::trunc(start);
  double len = static_cast<double>(length);
  if (n < 0) {
    double k = len + n;
    // With length 5, a start of -2 gives 3 and -9 gives 0; a start of 7 is capped at 5 below.
    return k > 0 ? static_cast<size_t>(k) : 0;
  }
  return n < len ? static_cast<size_t>(n) : length;
}

}  // namespace quarn::browsers::js

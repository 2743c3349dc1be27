/*
 * Turns values into JSON text. write_string escapes strings. format_double and format_css_number
 * both build their digits from shortest_digits. Object stores each member as a key and an already
 * rendered value, and finish sorts the members by key, joins them into one object and empties the
 * list so the Object can be used again.
 */
#include "util/json_write.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

namespace json {

namespace {

// Shortest round-trip digits of |d| (d finite, non-zero) as digits D and exponent n with
// |d| = 0.D x 10^n.
void shortest_digits(double d, std::string& digits, int& n) {
  // fmt's default double format gives the shortest text that reads back exactly. For 0.001 it
  // gives "0.001": intlen 1, digits "0001", n 1. Stripping the 3 leading zeros leaves "1" with n =
  // -2, that is 0.1 x 10^-2.
  std::string s = fmt::format("{}", std::fabs(d));
  std::string mant = s;
  int exp = 0;
  if (auto e = s.find_first_of("eE"); e != std::string::npos) {
    mant = s.substr(0, e);
    // For 1e-07, the mantissa "1" and exponent -7 give n = 1 - 7 = -6.
    exp = std::atoi(s.c_str() + e + 1);
  }
  auto dot = mant.find('.');
  int intlen = dot == std::string::npos ? int(mant.size()) : int(dot);
  digits.clear();
  for (char c : mant)
    if (c != '.') digits += c;
  n = intlen + exp;
  size_t lead = digits.find_first_not_of('0');
  digits.erase(0, lead);
  n -= int(lead);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

void write_int(std::string& out, int64_t v) { out += fmt::format("{}", v); }

std::string format_double(double d) {
  if (!std::isfinite(d)) return "null";
  std::string out = std::signbit(d) ? "-" : "";
  // Zero keeps its sign: -0.0 gives "-0.0".
  if (d == 0) return out + "0.0";
  std::string digits;
  int n = 0;
  shortest_digits(d, digits, n);
  int k = int(digits.size());
  // Exponent form applies outside 1e-5 to 1e16: digits "1" with n = -6 gives "1e-7", and "15" with
  // n = 21 gives "1.5e20".
  if (n >= 17 || n <= -5) {
    out += digits[0];
    if (k > 1) out += '.' + digits.substr(1);
    out += 'e' + std::to_string(n - 1);
  } else if (n <= 0) {
    // 0.001, with n = -2, gives "0." + "00" + "1".
    out += "0." + std::string(size_t(-n), '0') + digits;
  } else if (n < k) {
    // 1234.5, with digits "12345" and n = 4, gives "1234.5".
    out += digits.substr(0, size_t(n)) + '.' + digits.substr(size_t(n));
  } else {
    // Whole numbers keep ".0": 100 gives "100.0", so it reads back as a floating point value.
    out += digits + std::string(size_t(n - k), '0') + ".0";
  }
  return out;
}

void write_double(std::string& out, double d) { out += format_double(d); }

std::string format_css_number(double d) {
  // The CSS form never uses an exponent, and -0.0 gives "0". For example, 1e20 gives "1" followed
  // by twenty zeros.
  if (!std::isfinite(d)) return "0";
  if (d == 0) return "0";
  std::string out = d < 0 ? "-" : "";
  std::string digits;
  int n = 0;
  shortest_digits(d, digits, n);
  int k = int(digits.size());
  if (n <= 0) {
    out += "0." + std::string(size_t(-n), '0') + digits;
  } else if (n < k) {
    out += digits.substr(0, size_t(n)) + '.' + digits.substr(size_t(n));
  } else {
    out += digits + std::string(size_t(n - k), '0');
  }
  return out;
}

Object& Object::num(std::string_view key, double v) {
  // Values are rendered when they are added; keys are escaped only in finish.
  members_.emplace_back(std::string(key), format_double(v));
  return *this;
}
Object& Object::integer(std::string_view key, int64_t v) {
  members_.emplace_back(std::string(key), fmt::format("{}", v));
  return *this;
}
Object& Object::boolean(std::string_view key, bool v) {
  members_.emplace_back(std::string(key), v ? "true" : "false");
  return *this;
}
Object& Object::str(std::string_view key, std::string_view v) {
  std::string s;
  write_string(s, v);
  members_.emplace_back(std::string(key), std::move(s));
  return *this;
}
Object& Object::null(std::string_view key) {
  members_.emplace_back(std::string(key), "null");
  return *this;
}
Object& Object::raw(std::string_view key, std::string json) {
  members_.emplace_back(std::string(key), std::move(json));
  return *this;
}

std::string Object::finish() {
  // The stable sort compares key bytes and keeps duplicate keys in the order they were added.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = "{";
  for (size_t i = 0; i < members_.size(); ++i) {
    if (i) out += ',';
    write_string(out, members_[i].first);
    out += ':';
    out += members_[i].second;
  }
  out += '}';
  members_.clear();
  return out;
}

}  // namespace json

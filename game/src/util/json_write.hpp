#pragma once
// Compact JSON output: alphabetical keys, shortest round-trip doubles with ".0" on whole
// values, an exponent only for very large or very small magnitudes, null for non-finite.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

void write_string(std::string& out, std::string_view s);
void write_int(std::string& out, int64_t v);
void write_double(std::string& out, double d);
std::string format_double(double d);

// Numbers inside CSS colour strings: shortest digits, never an exponent, no point on whole values.
std::string format_css_number(double d);

// Collects the members of one object and writes them in alphabetical key order.
class Object {
 public:
  Object& num(std::string_view key, double v);
  Object& integer(std::string_view key, int64_t v);
  Object& boolean(std::string_view key, bool v);
  Object& str(std::string_view key, std::string_view v);
  Object& null(std::string_view key);
  Object& raw(std::string_view key, std::string json);  // already-written JSON
  std::string finish();

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace json

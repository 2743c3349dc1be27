#pragma once
// A generic JSON value that remembers where each piece of text ended, so typed readers
// can report errors with a line and column.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace json {

enum class Kind : uint8_t { Null, Bool, Int, Double, String, Array, Object };

struct Member;

struct Value {
  Kind kind = Kind::Null;
  bool b = false;
  bool negative = false;   // Int: the value is below zero (then `i` holds it), else `u`
  int64_t i = 0;
  uint64_t u = 0;
  double num = 0;          // every number, as a double
  std::string str;
  std::vector<Value> items;                           // Array
  std::vector<Member> members;                        // Object, in text order, duplicates kept
  std::vector<size_t> key_ends;                       // Object: offset just after each key
  size_t end = 0;                                     // offset just after the value

  bool is_number() const { return kind == Kind::Int || kind == Kind::Double; }
  // The last member with this key, or null.
  const Value* find(std::string_view key) const;
};

struct Member {
  std::string first;
  Value second;
};

struct Limits {
  size_t max_depth = 128;
  size_t max_bytes = size_t(1) << 24;
};

// Parses one JSON document; trailing characters are an error. Errors read like
// "expected value at line 1 column 1".
util::Result<Value> parse(std::string_view text, Limits limits = {});

// " at line N column M" for an offset into `text` (the column of the last consumed character).
std::string position(std::string_view text, size_t offset);

// How a value shows up in "invalid type" messages: integer `5`, string "x", a map, ...
std::string describe(const Value& v);

}  // namespace json

#pragma once
// Strict reading of one JSON object's fields, for records that come from a peer: every
// field present with its JSON type, integers as integers within their range. `ok` turns
// false at the first fault and stays false; the values read after it are zeros.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace json {

struct Fields {
  const Value& v;
  bool ok = v.kind == Kind::Object;

  const Value* get(std::string_view key) {
    const Value* f = ok ? v.find(key) : nullptr;
    if (!f) ok = false;
    return f;
  }
  // An optional field: present (and the record still good so far).
  bool has(std::string_view key) const { return ok && v.find(key) != nullptr; }

  double num(std::string_view key) {
    const Value* f = get(key);
    if (!f || !f->is_number()) return ok = false, 0;
    return f->num;
  }
  bool boolean(std::string_view key) {
    const Value* f = get(key);
    if (!f || f->kind != Kind::Bool) return ok = false, false;
    return f->b;
  }
  std::string str(std::string_view key) {
    const Value* f = get(key);
    if (!f || f->kind != Kind::String) return ok = false, std::string();
    return f->str;
  }
  int64_t integer(std::string_view key, int64_t lo, int64_t hi) {
    const Value* f = get(key);
    if (!f || f->kind != Kind::Int) return ok = false, 0;
    if (f->negative) {
      if (f->i < lo) return ok = false, 0;
      return f->i;
    }
    if (f->u > uint64_t(hi)) return ok = false, 0;
    return int64_t(f->u);
  }
};

}  // namespace json

#pragma once
// Writing and reading a record described once. A record's description is a function template
// that calls `io.num("key", field)` and the like for each of its wire keys in turn; walked with
// a Writer it writes the record, walked with a Reader it reads it strictly.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "game/kinds.hpp"
#include "util/json_read.hpp"
#include "util/json_write.hpp"

namespace wire {

inline constexpr int64_t I32_MIN = std::numeric_limits<int32_t>::min();
inline constexpr int64_t I32_MAX = std::numeric_limits<int32_t>::max();
inline constexpr int64_t U32_MAX = std::numeric_limits<uint32_t>::max();
inline constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
inline constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();

struct Writer {
  json::Object o;
  void u32(std::string_view k, uint32_t v) { o.integer(k, v); }
  void i32(std::string_view k, int32_t v) { o.integer(k, v); }
  void i64(std::string_view k, int64_t v) { o.integer(k, v); }
  void num(std::string_view k, double v) { o.num(k, v); }
  void boolean(std::string_view k, bool v) { o.boolean(k, v); }
  void str(std::string_view k, const std::string& v) { o.str(k, v); }
  void kind(std::string_view k, EntKind v) { o.str(k, game::kind_name(v)); }
  // Always written; a reader accepts it missing.
  void optional_boolean(std::string_view k, bool v, bool) { o.boolean(k, v); }
  void optional_num(std::string_view k, double v, double) { o.num(k, v); }
  // A string, or null for none.
  void nullable_str(std::string_view k, const std::optional<std::string>& v) {
    if (v) o.str(k, *v);
    else o.null(k);
  }
};

struct Reader {
  json::Fields in;
  void u32(std::string_view k, uint32_t& v) { v = uint32_t(in.integer(k, 0, U32_MAX)); }
  void i32(std::string_view k, int32_t& v) { v = int32_t(in.integer(k, I32_MIN, I32_MAX)); }
  void i64(std::string_view k, int64_t& v) { v = in.integer(k, I64_MIN, I64_MAX); }
  void num(std::string_view k, double& v) { v = in.num(k); }
  void boolean(std::string_view k, bool& v) { v = in.boolean(k); }
  void str(std::string_view k, std::string& v) { v = in.str(k); }
  // A kind no engine makes cannot be one of ours: the record is refused.
  void kind(std::string_view k, EntKind& v) {
    const auto known = game::kind_from(in.str(k));
    if (known) v = *known;
    else in.ok = false;
  }
  void optional_boolean(std::string_view k, bool& v, bool fallback) { v = in.has(k) ? in.boolean(k) : fallback; }
  void optional_num(std::string_view k, double& v, double fallback) { v = in.has(k) ? in.num(k) : fallback; }
  // Missing or null is none; anything but a string refuses the record.
  void nullable_str(std::string_view k, std::optional<std::string>& v) {
    v.reset();
    if (!in.ok) return;
    const json::Value* f = in.v.find(k);
    if (!f || f->kind == json::Kind::Null) return;
    if (f->kind != json::Kind::String) {
      in.ok = false;
      return;
    }
    v = f->str;
  }
};

}  // namespace wire

#include "util/json.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include <fmt/format.h>
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include "util/json_write.hpp"

namespace json {

namespace {

// Numbers are read here rather than by RapidJSON: its full-precision reader goes out of bounds
// or returns NaN on numbers below the smallest double written with long runs of zeros or large
// negative exponents (fuzzers found three such inputs), and misrounds some of them. The C
// library's strtod rounds correctly in both builds (glibc natively, musl in WebAssembly), so the
// two read every number alike.

// A number without fraction or exponent that fits 64 bits: an integer (negative ones in `i`).
bool read_integer(std::string_view text, Value& v) {
  bool minus = !text.empty() && text[0] == '-';
  std::string_view digits = text.substr(minus ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  uint64_t n = 0;
  for (char c : digits) {
    uint64_t d = uint64_t(c - '0');
    if (n > (UINT64_MAX - d) / 10) return false;
    n = n * 10 + d;
  }
  v.kind = Kind::Int;
  if (minus && n != 0) {
    if (n > uint64_t(INT64_MAX) + 1) return false;
    v.negative = true;
    v.i = n == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(n);
    v.num = double(v.i);
  } else {
    v.u = n;
    v.num = double(n);
  }
  return true;
}

// Any JSON number, correctly rounded (infinity when too large). It is handed to strtod as its
// significant digits and a power of ten, with no decimal point, so no locale can change it.
double read_double(std::string_view text, std::string& digits) {
  bool minus = !text.empty() && text[0] == '-';
  size_t i = minus ? 1 : 0;
  digits.assign(minus ? "-" : "");
  long long exponent = 0;  // of the last digit kept
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (text[i] != '0' || digits.size() > (minus ? 1u : 0u)) digits += text[i];
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (text[i] != '0' || digits.size() > (minus ? 1u : 0u)) digits += text[i];
      --exponent;
    }
  if (digits.size() == (minus ? 1u : 0u)) return minus ? -0.0 : 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Far past either end of the range, so saturating changes nothing.
    constexpr long long kCap = 1'000'000'000;
    long long e = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) e = std::min(kCap, e * 10 + (text[i] - '0'));
    exponent += negative ? -e : e;
  }
  fmt::format_to(std::back_inserter(digits), "e{}", exponent);
  return std::strtod(digits.c_str(), nullptr);
}

class Builder {
 public:
  Builder(const rapidjson::StringStream& stream, const char* begin, size_t max_depth)
      : stream_(stream), begin_(begin), max_depth_(max_depth) {}

  bool Null() { return leaf(Value{}); }
  bool Bool(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.b = b;
    return leaf(std::move(v));
  }
  // Numbers arrive as their text (RapidJSON has checked the grammar) and are read here.
  bool RawNumber(const char* s, rapidjson::SizeType len, bool) {
    Value v;
    v.end = after_number();
    std::string_view text(s, len);
    if (read_integer(text, v)) return leaf(std::move(v));
    v.kind = Kind::Double;
    v.num = read_double(text, digits_);
    if (std::isinf(v.num)) {
      out_of_range_ = true;
      out_of_range_at_ = offset();
      return false;
    }
    return leaf(std::move(v));
  }
  // The reader's own number conversions, which it does not call when it hands numbers over as text.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }
  bool String(const char* s, rapidjson::SizeType len, bool) {
    Value v;
    v.kind = Kind::String;
    v.end = after_string();
    v.str.assign(s, len);
    return leaf(std::move(v));
  }
  bool StartObject() { return open(Kind::Object); }
  bool Key(const char* s, rapidjson::SizeType len, bool) {
    Value& obj = stack_.back();
    obj.members.push_back(Member{std::string(s, len), Value{}});
    obj.key_ends.push_back(after_string());
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Kind::Array); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  bool too_deep() const { return too_deep_; }
  // A number too large for a double: where it starts, else npos.
  size_t out_of_range_at() const { return out_of_range_ ? out_of_range_at_ : std::string::npos; }
  Value take() { return std::move(root_); }

 private:
  size_t offset() const { return size_t(stream_.src_ - begin_); }

  // Strings and numbers are parsed on a copy of the stream, so while their handler runs
  // the stream still points at their first character: find their end from there.
  size_t after_string() const {
    const char* p = stream_.src_;
    if (*p != '"') return offset();
    for (++p; *p && *p != '"'; ++p)
      if (*p == '\\' && p[1]) ++p;
    return size_t(p - begin_) + (*p ? 1 : 0);
  }
  size_t after_number() const {
    const char* p = stream_.src_;
    while ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.' || *p == 'e' || *p == 'E') ++p;
    return size_t(p - begin_);
  }

  bool open(Kind kind) {
    if (stack_.size() >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    Value v;
    v.kind = kind;
    stack_.push_back(std::move(v));
    return true;
  }
  bool close() {
    Value v = std::move(stack_.back());
    stack_.pop_back();
    return place(std::move(v));
  }
  bool leaf(Value v) { return place(std::move(v)); }
  bool place(Value v) {
    if (v.end == 0) v.end = offset();
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (stack_.back().kind == Kind::Array) {
      stack_.back().items.push_back(std::move(v));
    } else {
      stack_.back().members.back().second = std::move(v);
    }
    return true;
  }

  const rapidjson::StringStream& stream_;
  const char* begin_;
  size_t max_depth_;
  bool too_deep_ = false;
  bool out_of_range_ = false;
  size_t out_of_range_at_ = 0;
  std::string digits_;  // reused by read_double
  std::vector<Value> stack_;
  Value root_;
};

const char* phrase(rapidjson::ParseErrorCode code) {
  using namespace rapidjson;
  switch (code) {
    case kParseErrorDocumentEmpty: return "EOF while parsing a value";
    case kParseErrorDocumentRootNotSingular: return "trailing characters";
    case kParseErrorValueInvalid: return "expected value";
    case kParseErrorObjectMissName: return "key must be a string";
    case kParseErrorObjectMissColon: return "expected `:`";
    case kParseErrorObjectMissCommaOrCurlyBracket: return "expected `,` or `}`";
    case kParseErrorArrayMissCommaOrSquareBracket: return "expected `,` or `]`";
    case kParseErrorStringUnicodeEscapeInvalidHex: return "invalid escape";
    case kParseErrorStringUnicodeSurrogateInvalid: return "lone leading surrogate in hex escape";
    case kParseErrorStringEscapeInvalid: return "invalid escape";
    case kParseErrorStringMissQuotationMark: return "EOF while parsing a string";
    case kParseErrorStringInvalidEncoding: return "invalid unicode code point";
    case kParseErrorNumberTooBig: return "number out of range";
    case kParseErrorNumberMissFraction: return "invalid number";
    case kParseErrorNumberMissExponent: return "invalid number";
    default: return "invalid JSON";
  }
}

}  // namespace

const Value* Value::find(std::string_view key) const {
  for (size_t i = members.size(); i-- > 0;)
    if (members[i].first == key) return &members[i].second;
  return nullptr;
}

std::string position(std::string_view text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  size_t line = 1, column = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format(" at line {} column {}", line, column);
}

util::Result<Value> parse(std::string_view text, Limits limits) {
  if (text.size() > limits.max_bytes)
    return util::Result<Value>::fail(
        fmt::format("document of {} bytes is over the limit of {}", text.size(), limits.max_bytes));
  // RapidJSON wants a terminated buffer; string_view need not be one. The recursive parser
  // reports each value once it is fully consumed, so end offsets are exact; the builder
  // refuses to open containers past the depth limit, which bounds the recursion.
  std::string buffer(text);
  // RapidJSON's UTF-8 check reads up to three bytes past a lead byte without looking for
  // the terminator; the padding keeps a truncated sequence at the end inside the buffer.
  buffer.append(4, '\0');
  rapidjson::StringStream stream(buffer.c_str());
  Builder builder(stream, buffer.c_str(), limits.max_depth);
  rapidjson::Reader reader;
  constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag |
                             rapidjson::kParseValidateEncodingFlag | rapidjson::kParseStopWhenDoneFlag;
  rapidjson::ParseResult ok = reader.Parse<flags>(stream, builder);
  if (!ok) {
    if (builder.too_deep())
      return util::Result<Value>::fail("recursion limit exceeded" + position(text, ok.Offset()));
    if (size_t at = builder.out_of_range_at(); at != std::string::npos)
      return util::Result<Value>::fail(phrase(rapidjson::kParseErrorNumberTooBig) + position(text, at + 1));
    size_t at = ok.Offset();
    if (at >= text.size()) {
      using namespace rapidjson;
      const char* what = "EOF while parsing a value";
      if (ok.Code() == kParseErrorObjectMissCommaOrCurlyBracket || ok.Code() == kParseErrorObjectMissName ||
          ok.Code() == kParseErrorObjectMissColon)
        what = "EOF while parsing an object";
      else if (ok.Code() == kParseErrorArrayMissCommaOrSquareBracket)
        what = "EOF while parsing a list";
      else if (ok.Code() == kParseErrorStringMissQuotationMark)
        what = "EOF while parsing a string";
      return util::Result<Value>::fail(what + position(text, text.size()));
    }
    // Report where the offending character is, counting it as consumed.
    return util::Result<Value>::fail(phrase(ok.Code()) + position(text, at + 1));
  }
  // Only white space may follow the document; an embedded NUL is not white space.
  size_t rest = size_t(stream.src_ - buffer.c_str());
  while (rest < text.size() && (text[rest] == ' ' || text[rest] == '\n' || text[rest] == '\r' || text[rest] == '\t'))
    ++rest;
  if (rest < text.size()) return util::Result<Value>::fail("trailing characters" + position(text, rest + 1));
  return builder.take();
}

std::string describe(const Value& v) {
  switch (v.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return fmt::format("boolean `{}`", v.b ? "true" : "false");
    case Kind::Int:
      return v.negative ? fmt::format("integer `{}`", v.i) : fmt::format("integer `{}`", v.u);
    case Kind::Double: return fmt::format("floating point `{}`", format_double(v.num));
    case Kind::String: {
      std::string s;
      write_string(s, v.str);
      return "string " + s;
    }
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

}  // namespace json

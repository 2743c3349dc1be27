#include "util/json.hpp"

#include <fmt/format.h>
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include "util/json_write.hpp"

namespace json {

namespace {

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
  bool Int(int n) { return Int64(n); }
  bool Uint(unsigned n) { return Uint64(n); }
  bool Int64(int64_t n) {
    if (n >= 0) return Uint64(uint64_t(n));
    Value v;
    v.end = after_number();
    v.kind = Kind::Int;
    v.negative = true;
    v.i = n;
    v.num = double(n);
    return leaf(std::move(v));
  }
  bool Uint64(uint64_t n) {
    Value v;
    v.kind = Kind::Int;
    v.end = after_number();
    v.u = n;
    v.num = double(n);
    return leaf(std::move(v));
  }
  bool Double(double d) {
    Value v;
    v.kind = Kind::Double;
    v.end = after_number();
    v.num = d;
    return leaf(std::move(v));
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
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

// RapidJSON's full-precision reader goes out of bounds on a number below one written with a long
// run of zeros after the point: it takes that run as a power of ten far outside its table. A
// number that is all zeros is exactly zero, so it is rewritten in the reader's copy as "0.0"
// (sign kept, still a fraction, so still read as a double) padded with spaces: every offset after
// it stays where it was. One with other digits after hundreds of zeros is refused: its offset is
// returned (npos when there is none).
size_t defuse_long_zeros(std::string& buffer) {
  constexpr size_t kSafeZeros = 16, kMostZeros = 300;
  bool in_string = false;
  for (size_t i = 0; i < buffer.size(); ++i) {
    char c = buffer[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    // Only a number whose whole part is a lone 0 (its value is then zero whatever follows).
    size_t start = i + (c == '-' ? 1 : 0);
    bool after_digit = i > 0 && buffer[i - 1] >= '0' && buffer[i - 1] <= '9';
    if (after_digit || start + 1 >= buffer.size() || buffer[start] != '0' || buffer[start + 1] != '.') continue;
    size_t end = start + 2;
    while (end < buffer.size() && buffer[end] == '0') ++end;
    bool other_digit = end < buffer.size() && buffer[end] >= '1' && buffer[end] <= '9';
    if (other_digit && end - (start + 2) > kMostZeros) return i;
    if (!other_digit && end - (start + 2) > kSafeZeros) {
      if (end < buffer.size() && (buffer[end] == 'e' || buffer[end] == 'E')) {
        ++end;
        if (end < buffer.size() && (buffer[end] == '+' || buffer[end] == '-')) ++end;
        while (end < buffer.size() && buffer[end] >= '0' && buffer[end] <= '9') ++end;
      }
      buffer.replace(start + 3, end - (start + 3), end - (start + 3), ' ');
    }
    i = end - 1;
  }
  return std::string::npos;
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
  if (size_t at = defuse_long_zeros(buffer); at != std::string::npos)
    return util::Result<Value>::fail("number too small to read" + position(text, at + 1));
  rapidjson::StringStream stream(buffer.c_str());
  Builder builder(stream, buffer.c_str(), limits.max_depth);
  rapidjson::Reader reader;
  constexpr unsigned flags = rapidjson::kParseFullPrecisionFlag |
                             rapidjson::kParseValidateEncodingFlag | rapidjson::kParseStopWhenDoneFlag;
  rapidjson::ParseResult ok = reader.Parse<flags>(stream, builder);
  if (!ok) {
    if (builder.too_deep())
      return util::Result<Value>::fail("recursion limit exceeded" + position(text, ok.Offset()));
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
  // Only white space may follow the document; an embedded NUL is not white space. (The copy is
  // read, as a defused zero's padding is white space there.)
  size_t rest = size_t(stream.src_ - buffer.c_str());
  while (rest < text.size() && (buffer[rest] == ' ' || buffer[rest] == '\n' || buffer[rest] == '\r' ||
                                buffer[rest] == '\t'))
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

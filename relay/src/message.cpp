#include "message.hpp"

#include <rapidjson/document.h>

#include <array>

namespace relay {

bool valid_room_code(std::string_view code) {
  if (code.empty() || code.size() > kMaxRoomCode) return false;
  for (char c : code) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

namespace {

// The server's own notices; a member's text of one of these kinds would pass for the server.
constexpr std::array<std::string_view, 4> kNotices{"joined", "peer", "full", "left"};
// Words a text must contain to be parsed at all: JSON can spell a kind only literally or with
// \u escapes ("joined" contains "join").
constexpr std::array<std::string_view, 6> kShortWords{"join", "ping", "peer", "full", "left", "\\u"};
constexpr std::array<std::string_view, 5> kNoticeWords{"join", "peer", "full", "left", "\\u"};

template <std::size_t N>
bool mentions(std::string_view text, const std::array<std::string_view, N>& words) {
  for (auto w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

bool is_notice(std::string_view kind) {
  for (auto n : kNotices)
    if (kind == n) return true;
  return false;
}

// The first member of that name, as FindMember would find it (whose iterator comparison is
// ambiguous under C++20).
const rapidjson::Value* member(const rapidjson::Value& object, std::string_view name) {
  for (const auto& m : object.GetObject())
    if (std::string_view(m.name.GetString(), m.name.GetStringLength()) == name) return &m.value;
  return nullptr;
}

// Whether any "k" of the object is a notice: a page reading the text takes the last of
// repeated names, so every one counts.
bool names_notice(const rapidjson::Value& object) {
  for (const auto& m : object.GetObject())
    if (std::string_view(m.name.GetString(), m.name.GetStringLength()) == "k" && m.value.IsString() &&
        is_notice(std::string_view(m.value.GetString(), m.value.GetStringLength())))
      return true;
  return false;
}

bool starts_object(std::string_view text) {
  auto at = text.find_first_not_of(" \t\r\n");
  return at != std::string_view::npos && text[at] == '{';
}

// A long text: parsed only when it could name a notice. An object the parser cannot read
// but a browser might (a lone surrogate escape) is treated as a notice too.
Recognised recognise_long(std::string_view text) {
  if (!starts_object(text) || !mentions(text, kNoticeWords)) return {};
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (doc.HasParseError()) return {doc.GetParseError() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid
                                       ? Kind::notice : Kind::other, {}};
  if (doc.IsObject() && names_notice(doc)) return {Kind::notice, {}};
  return {};
}

}  // namespace

Recognised recognise(std::string_view text) {
  if (text.size() > kMaxControlText) return recognise_long(text);
  if (!mentions(text, kShortWords)) return {};

  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (doc.HasParseError())
    return {doc.GetParseError() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid && starts_object(text)
                ? Kind::notice : Kind::other, {}};
  if (!doc.IsObject()) return {};
  if (names_notice(doc)) return {Kind::notice, {}};
  const rapidjson::Value* k = member(doc, "k");
  if (!k || !k->IsString()) return {};
  std::string_view kind(k->GetString(), k->GetStringLength());
  if (kind == "ping") return {Kind::ping, {}};
  if (kind != "join") return {};

  const rapidjson::Value* room = member(doc, "room");
  if (!room || !room->IsString()) return {Kind::bad_join, {}};
  std::string_view code(room->GetString(), room->GetStringLength());
  if (!valid_room_code(code)) return {Kind::bad_join, {}};
  return {Kind::join, std::string(code)};
}

}  // namespace relay

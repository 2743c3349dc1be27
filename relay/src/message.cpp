#include "message.hpp"

#include <rapidjson/document.h>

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

// The first member of that name, as FindMember would find it (whose iterator comparison is
// ambiguous under C++20).
const rapidjson::Value* member(const rapidjson::Value& object, std::string_view name) {
  for (const auto& m : object.GetObject())
    if (std::string_view(m.name.GetString(), m.name.GetStringLength()) == name) return &m.value;
  return nullptr;
}

}  // namespace

Recognised recognise(std::string_view text) {
  // Engine texts are long and never mention either word as a kind; skip the parser for them.
  if (text.size() > kMaxControlText) return {};
  if (text.find("join") == std::string_view::npos && text.find("ping") == std::string_view::npos) return {};

  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseDefaultFlags>(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return {};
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

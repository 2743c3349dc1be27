/*
 * Serialises the weapon catalogue for the page as one JSON array, writing each row's fields by
 * hand in a fixed order, since json::Object would sort the keys alphabetically.
 */
#include "weapons/weapons.hpp"

#include "util/json_write.hpp"

namespace weapons {

std::string weapons_json() {
  // The page expects this key order, not the alphabetical one of the engine's reports.
  std::string out = "[";
  for (size_t i = 0; i < COUNT; ++i) {
    const Weapon& w = CATALOGUE[i];
    // Every row except the first gets a leading comma, so the array never has a trailing one.
    if (i) out += ',';
    out += "{\"id\":";
    json::write_string(out, w.id);
    out += ",\"name\":";
    json::write_string(out, w.name);
    out += ",\"icon\":";
    json::write_string(out, w.icon);
    out += ",\"desc\":";
    json::write_string(out, w.desc);
    out += ",\"mode\":";
    json::write_string(out, mode_name(w.mode));
    out += ",\"ammo\":";
    json::write_int(out, w.ammo);
    out += ",\"cost\":";
    json::write_int(out, w.cost);
    out += ",\"radius\":";
    json::write_double(out, w.radius);
    out += ",\"damage\":";
    json::write_double(out, w.damage);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace weapons

#include "guard.hpp"

#include <algorithm>
#include <cctype>

namespace relay {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '/')) s.remove_suffix(1);
  return s;
}

struct Origin {
  std::string scheme, authority, hostname;  // authority without a default port
};

// "scheme://host[:port]" without path; nothing when it is not of that form.
bool parse_origin(std::string_view text, Origin& out) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  out.scheme = lower(text.substr(0, sep));
  std::string authority = lower(text.substr(sep + 3));
  if (authority.empty() || authority.find_first_of("/?#@ ") != std::string::npos) return false;
  const char* default_port = out.scheme == "http" ? ":80" : out.scheme == "https" ? ":443" : nullptr;
  if (default_port && authority.ends_with(default_port)) authority.resize(authority.size() - std::string_view(default_port).size());
  out.authority = authority;
  auto colon = authority.rfind(':');
  bool bracketed = !authority.empty() && authority.back() == ']';
  out.hostname = colon == std::string::npos || bracketed ? authority : authority.substr(0, colon);
  return true;
}

// The Host header as the page's origin would name it.
std::string host_authority(std::string_view host, std::string_view scheme) {
  std::string h = lower(trim(host));
  const char* default_port = scheme == "http" ? ":80" : scheme == "https" ? ":443" : nullptr;
  if (default_port && h.ends_with(default_port)) h.resize(h.size() - std::string_view(default_port).size());
  return h;
}

}  // namespace

std::vector<std::string> origin_list(std::string_view flag) {
  std::vector<std::string> out;
  while (!flag.empty()) {
    auto comma = flag.find(',');
    auto item = trim(flag.substr(0, comma));
    if (!item.empty()) out.push_back(lower(item));
    if (comma == std::string_view::npos) break;
    flag.remove_prefix(comma + 1);
  }
  return out;
}

bool origin_allowed(std::string_view origin, std::string_view host, const std::vector<std::string>& extra) {
  origin = trim(origin);
  if (origin.empty()) return true;  // not a browser
  std::string given = lower(origin);
  if (std::find(extra.begin(), extra.end(), given) != extra.end()) return true;
  Origin o;
  if (!parse_origin(given, o)) return false;
  if (o.scheme == "korvalle" || o.hostname == "korvalle.localhost") return true;  // the desktop program
  if (o.scheme != "http" && o.scheme != "https") return false;
  return !host.empty() && o.authority == host_authority(host, o.scheme);
}

bool JoinThrottle::take(const std::string& address, Clock::time_point now) {
  auto it = buckets_.find(address);
  if (it == buckets_.end()) it = buckets_.emplace(address, RateLimit(per_minute_ / 60.0, per_minute_, now)).first;
  return it->second.take(now);
}

void JoinThrottle::prune(Clock::time_point now) {
  std::erase_if(buckets_, [&](auto& entry) { return entry.second.full(now); });
}

}  // namespace relay

// The relay's own notices: the kinds of text ({"k":KIND,...}) the relay itself sends to the
// members of a room. This is the one list of them; the registry builds its texts from it, the
// message unit judges a member's text by it, and the page's tests read it from this file.
#pragma once
#include <array>
#include <span>
#include <string_view>

namespace relay {

inline constexpr std::array<std::string_view, 10> kRelayNotices{"joined", "full", "watching", "peer", "away", "back", "left", "watchers", "chatrefused", "catchup"};

// "catchup" is the one notice a member's text may also be: a watcher asks with it, and the relay
// passes it on to the players as its own, naming the watcher.
inline constexpr std::string_view kCatchupNotice = kRelayNotices.back();
static_assert(kCatchupNotice == "catchup");

// The notices no member may send: a text of one of these kinds would pass for the relay's word.
inline constexpr std::span<const std::string_view> kRelayOnlyNotices{kRelayNotices.data(), kRelayNotices.size() - 1};

// A notice's kind, checked against the list when the code is compiled: a kind that is not on
// the list does not build.
consteval std::string_view relay_notice(std::string_view kind) {
  for (std::string_view n : kRelayNotices)
    if (n == kind) return n;
  throw "not one of the relay's notices";
}

}  // namespace relay

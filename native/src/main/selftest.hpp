// The unattended smoke test: the switch that turns it on and the script it runs in the page.
#pragma once

#include <string_view>

namespace korvalle {

// Self-test mode is on when KORVALLE_SELFTEST is present and its value is text (valid
// UTF-8); the value itself is not looked at, so an empty one counts.
bool selftest_requested(const char* value);

// Whether `text` is well-formed UTF-8: no stray continuation bytes, overlong forms,
// surrogates or code points past U+10FFFF.
bool valid_utf8(std::string_view text);

// Runs in the top frame of every document before the page's scripts; on "load" it walks
// the page (menu, font, manifest, audio, music, a computer battle) and posts one JSON
// report through window.ipc.postMessage.
extern const std::string_view kSelftestScript;

// The one line the host prints for the report.
inline constexpr std::string_view kSelftestPrefix = "SELFTEST ";

}  // namespace korvalle

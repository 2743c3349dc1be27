#pragma once
// The page's buttons, HUD and story screens use colour emoji. Where fontconfig knows no colour
// font that holds them, WebKit draws nothing in their place (not even a box), so the program
// says at start which package brings one.
#include <fontconfig/fontconfig.h>

#include <string_view>

namespace korvalle {

// The line on standard error (without its line break).
inline constexpr std::string_view kNoEmojiFontLine =
    "korvalle: no colour emoji font found, so the game's emoji will not show; "
    "install the package fonts-noto-color-emoji (Fedora: google-noto-color-emoji-fonts)";

// Whether one colour font of `config` holds every emoji the page uses.
bool has_colour_emoji_font(FcConfig* config);

// Writes kNoEmojiFontLine once to standard error when the current configuration has no such font.
void warn_without_colour_emoji();

}  // namespace korvalle

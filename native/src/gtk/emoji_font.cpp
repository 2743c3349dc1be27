/*
 * Checks through fontconfig whether any colour font holds every emoji the page uses, and prints
 * kNoEmojiFontLine to standard error if none does. has_colour_emoji_font lists only colour fonts,
 * with just their character sets, and tests each one with holds_page_emoji until the first match.
 */
#include "emoji_font.hpp"

#include <cstdio>

namespace korvalle {
namespace {

// Emoji the page's texts use: speaker, muted, crossed swords, wave, tools, die, lock, sleep, squid.
constexpr FcChar32 kPageEmoji[] = {0x1F50A, 0x1F507, 0x2694, 0x1F30A, 0x1F6E0, 0x1F3B2, 0x1F512, 0x1F4A4, 0x1F991};

// A font without a readable character set counts as lacking the emoji.
bool holds_page_emoji(const FcPattern* font) {
  FcCharSet* chars = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch) return false;
  for (FcChar32 c : kPageEmoji)
    if (!FcCharSetHasChar(chars, c)) return false;
  return true;
}

}  // namespace

bool has_colour_emoji_font(FcConfig* config) {
  FcPattern* colour = FcPatternBuild(nullptr, FC_COLOR, FcTypeBool, FcTrue, nullptr);
  FcObjectSet* wanted = FcObjectSetBuild(FC_CHARSET, nullptr);
  FcFontSet* fonts = FcFontList(config, colour, wanted);
  bool found = false;
  for (int i = 0; fonts && i < fonts->nfont && !found; ++i) found = holds_page_emoji(fonts->fonts[i]);
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(wanted);
  FcPatternDestroy(colour);
  return found;
}

void warn_without_colour_emoji() {
  // If FcInit fails, the warning is printed as well. A null config means the current
  // configuration.
  if (FcInit() && has_colour_emoji_font(nullptr)) return;
  std::fprintf(stderr, "%.*s\n", static_cast<int>(kNoEmojiFontLine.size()), kNoEmojiFontLine.data());
}

}  // namespace korvalle

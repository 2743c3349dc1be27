#pragma once
// Whether the OpenGL renderer a window gets draws on the CPU. WebKit's accelerated compositing
// through such a renderer costs several times more per frame than painting without it (a 4-team
// battle at 1920 x 1080 under Xvfb: about 6 frames a second composited, 29 painted), so the
// web view turns compositing off there and keeps WebKit's own choice everywhere else.
#include <string_view>

namespace korvalle {

// `renderer` is GL_RENDERER's text; none at all counts as software.
inline bool software_renderer(const char* renderer) {
  if (!renderer) return true;
  const std::string_view name(renderer);
  for (std::string_view cpu : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SWR "})
    if (name.find(cpu) != std::string_view::npos) return true;
  return false;
}

}  // namespace korvalle

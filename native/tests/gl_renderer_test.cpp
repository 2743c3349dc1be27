// Which OpenGL renderers count as drawing on the CPU.
#include "../src/gtk/gl_renderer.hpp"

#include <gtest/gtest.h>

namespace {

// Each case pairs a renderer string with the answer software_renderer should give. A null renderer
// counts as software but an empty string does not. Names that merely contain "LLVM", such as the
// AMD one, are not taken for llvmpipe.
TEST(GlRenderer, SoftwareRenderersAreKnownByName) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {nullptr, true},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa DRI swrast", true},
      {"Software Rasterizer", true},
      {"Gallium 0.4 on SWR ", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"virgl (Intel(R) UHD Graphics)", false},
      {"", false},
  };
  // The failure message names the renderer, or "(none)" for the null case, because streaming a
  // null const char* is undefined.
  for (const Case& c : cases) EXPECT_EQ(korvalle::software_renderer(c.renderer), c.software) << (c.renderer ? c.renderer : "(none)");
}

}  // namespace

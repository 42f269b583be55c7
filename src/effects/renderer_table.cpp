// The renderer table and the start-up choice of instruction set.
#include "effects/renderer_table.h"

#include <cstdlib>
#include <cstring>

#if KVEX_X86_SIMD || KVEX_WASM_SIMD
#include "effects/fast/rows.h"
#endif

namespace {
// clang-format off
constexpr Renderers PLAIN = {renderLogoZoom,  renderRotozoom,  renderChannelRotozoom, renderWarpedRotozoom,
                             renderGlowBlobs, overlayLogo,     SimdPath::scalar};
// clang-format on
#if KVEX_X86_SIMD || KVEX_WASM_SIMD
// clang-format off
constexpr Renderers FAST = {fast::fastLogoZoom,    fast::fastRotozoom,    fast::fastChannelRotozoom,
                            fast::fastWarpedRotozoom, fast::fastGlowBlobs, fast::fastOverlayLogo,
                            SimdPath::sse2};
// clang-format on
#endif

Renderers tableFor(SimdPath path)
{
  if (path == SimdPath::scalar || !simdPathSupported(path)) return PLAIN;
#if KVEX_X86_SIMD || KVEX_WASM_SIMD
#if KVEX_X86_SIMD
  fast::useRowKernels(path == SimdPath::avx2 ? &fast::avx2Rows : &fast::sse2Rows);
#else
  fast::useRowKernels(&fast::sse2Rows);  // the SSE2 kernels on WebAssembly SIMD
#endif
  Renderers table = FAST;
  table.path = path;
  return table;
#else
  return PLAIN;
#endif
}
}  // namespace

// The plain table from the start (constant initialisation), so that nothing
// drawn during static initialisation can find the table empty; the choice
// follows once, during dynamic initialisation.
Renderers renderers = PLAIN;
namespace {
const bool chosenAtStartup = (useSimdPath(chooseSimdPath(std::getenv("KVEX_SIMD"))), true);
}

bool simdPathSupported(SimdPath path)
{
#if KVEX_X86_SIMD
  __builtin_cpu_init();  // this may run from a static initialiser
#endif
  switch (path) {
  case SimdPath::scalar: return true;
#if KVEX_X86_SIMD
  case SimdPath::sse2: return __builtin_cpu_supports("sse2");
  case SimdPath::avx2: return __builtin_cpu_supports("avx2");
#elif KVEX_WASM_SIMD
  case SimdPath::sse2: return true;  // built for WebAssembly SIMD, which the runtime must have
#endif
  default: return false;
  }
}

void useSimdPath(SimdPath path) { renderers = tableFor(path); }

SimdPath chooseSimdPath(const char* request)
{
  for (SimdPath p : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
    if (request && std::strcmp(request, simdPathName(p)) == 0 && simdPathSupported(p)) return p;
  }
  if (simdPathSupported(SimdPath::avx2)) return SimdPath::avx2;
  if (simdPathSupported(SimdPath::sse2)) return SimdPath::sse2;
  return SimdPath::scalar;
}

const char* simdPathName(SimdPath path)
{
  switch (path) {
  case SimdPath::sse2: return "sse2";
  case SimdPath::avx2: return "avx2";
  default: return "scalar";
  }
}

void overlayLogoStep(uint32_t* dest, const uint32_t* logo, int framePitch, int logoPitch)
{
  renderers.overlay(dest, logo, framePitch, logoPitch);
}

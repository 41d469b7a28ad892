// The variable block of each build of the planar blitter library.
#include "translated/modex_blit/planar.h"

namespace planar {

#define PLANAR_LAYOUT(build, ...) const Layout layout_##build = {__VA_ARGS__};
#include "translated/modex_blit/planar_layout.inc"
#undef PLANAR_LAYOUT

}  // namespace planar

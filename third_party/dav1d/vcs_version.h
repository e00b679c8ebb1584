/* Written by hand: dav1d's meson build puts the release here. */
#define DAV1D_VERSION "1.0.0"

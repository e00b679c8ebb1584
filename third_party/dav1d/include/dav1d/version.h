/* dav1d's API version, written by hand as its meson build would from
   the library's soname version 6.6.0. dav1d.h includes it as
   "version.h" and libheif as <dav1d/version.h>; the source package has
   only its template. */
#ifndef DAV1D_VERSION_H
#define DAV1D_VERSION_H

#define DAV1D_API_VERSION_MAJOR 6
#define DAV1D_API_VERSION_MINOR 6
#define DAV1D_API_VERSION_PATCH 0

#endif

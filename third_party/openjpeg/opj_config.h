/* OpenJPEG's public configuration, written here in place of its CMake
   configure step so that every target builds it the same way. */
#define OPJ_HAVE_STDINT_H 1

#define OPJ_VERSION_MAJOR 2
#define OPJ_VERSION_MINOR 5
#define OPJ_VERSION_BUILD 0

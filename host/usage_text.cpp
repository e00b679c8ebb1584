/*
 * Holds the fixed texts the program prints about itself; the header's extern declarations give
 * these const arrays external linkage, which they would otherwise lack.
 */
#include "host/usage_text.h"

// The macro must expand to a string literal, since it initialises a char array.
const char kVersion[] = ZK_REV_VERSION;  // the project version, from CMake

// Adjacent literals join into one string, so each line needs its own \n and a comma between them
// would not compile.
const char kUsageText[] =
    "usage:\n"
    "  filterhost info PLUGIN\n"
    "  filterhost options PLUGIN [--settings-dir DIR]\n"
    "  filterhost apply PLUGIN INPUT... (-o OUTPUT | --out-dir DIR)\n"
    "                   [--settings-dir DIR] [--force] [--quiet] [--quality N] [--jobs N]\n"
    "  filterhost --help | --version\n";

// The defaults and ranges here, such as quality 1 to 100, are only text, so a change to the
// behaviour must be repeated by hand. Option descriptions start at column 22: two spaces, the 18
// characters of the longest option, --settings-dir DIR, and two more spaces. The doubled backslash
// in the wildcard example prints as one.
const char kHelpText[] =
    "Applies an image-filter plug-in (such as ZK_REV.dll, \"Reverse\") to image files.\n"
    "\n"
    "commands:\n"
    "  info      the plug-in's title, its two numbers and the exports found\n"
    "  options   open the plug-in's options dialog (needs a display)\n"
    "  apply     filter each INPUT and write the result\n"
    "\n"
    "options:\n"
    "  -o OUTPUT           the output file, for a single INPUT\n"
    "  --out-dir DIR       write each result into DIR under its input's name\n"
    "                      (a .tga or .gif input is written as .png)\n"
    "  --settings-dir DIR  where the plug-in keeps its settings (default: a\n"
    "                      filterhost folder in the user's application data)\n"
    "  --force             replace output files that exist\n"
    "  --quiet             no progress line\n"
    "  --quality N         JPEG quality, 1 to 100 (default 95)\n"
    "  --jobs N            files read and written at once, 1 to 64 (default:\n"
    "                      one per processor); the plug-in sees one at a time\n"
    "\n"
    "An INPUT may hold the wildcards * and ? in its last part (photos\\*.jpg);\n"
    "filterhost expands them itself, in name order.\n"
    "\n"
    "Reads PNG, JPEG, BMP, TGA and the first frame of a GIF (TIFF is not\n"
    "read); writes PNG, BMP or JPEG by the output's extension. Alpha is kept\n"
    "aside and put back (JPEG has none); grey and palette images are widened\n"
    "to 24-bit colour. The output appears only when complete; an input is\n"
    "never overwritten. Messages come in the order of the inputs.\n"
    "\n"
    "exit status: 0 every file processed, 1 some file failed, 2 usage error,\n"
    "3 the plug-in cannot be used\n";

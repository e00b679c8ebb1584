/*
 * zk_rev.h - the interface between a host image editor and ZK_REV.dll,
 * the "Reverse" filter.
 *
 * A host loads ZK_REV.dll, finds the exports by name or by ordinal (see
 * docs/ABI.md), and calls them one at a time from a single thread.
 *
 * Calling convention: on 32-bit Windows every function below, and the host's
 * RowProc routines, are __stdcall (WINAPI / CALLBACK): the callee pops its
 * arguments. x64 Windows has a single convention and ZK_REV_CALL is empty.
 */
#ifndef ZK_REV_H
#define ZK_REV_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define ZK_REV_CALL __stdcall
#else
#define ZK_REV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The limits of the interface. */

/* The buffer that the row routines get holds the row's 3 * width bytes and
 * this many spare bytes behind them, zero-filled, which the plug-in never
 * reads or writes. */
#define ZK_REV_ROW_SPARE_BYTES 100

/* The widest image: the row buffer's 3 * width + 100 bytes must fit in a
 * signed 32-bit count, so 715827849 pixels. For a wider image FilterProc
 * returns 0 without calling a row routine. */
#define ZK_REV_MAX_WIDTH ((INT32_MAX - ZK_REV_ROW_SPARE_BYTES) / 3)

/* settingsDir may hold at most this many characters: the plug-in builds
 * settingsDir + "zk_rev.dat" in 256 bytes. A longer one names no file: it
 * loads as if there were none (all channels) and saves nothing. */
#define ZK_REV_MAX_SETTINGS_DIR_LENGTH 245

/* FilterGetTitle writes exactly this many bytes of title: "Reverse" and its
 * terminating zero. */
#define ZK_REV_TITLE_SIZE 8

/* The two numbers FilterGetTitle reports beside the title, in numberA and
 * numberB. To a host they are fixed values that go with the title: always 1
 * and 10, whatever the call. The plug-in reads nothing back and nothing else
 * in the interface depends on them, so a host may use them to recognise the
 * filter but has nothing to size or compute with them. */
#define ZK_REV_NUMBER_A 1
#define ZK_REV_NUMBER_B 10

/* The host's description of the image. The plug-in reads only the first two
 * fields; a host may keep more of its own after them. */
typedef struct ImageInfo {
    int32_t width;  /* pixels per row */
    int32_t height; /* number of rows */
} ImageInfo;

/* A host routine that reads or writes one row of the image.
 * The plug-in calls it as (row, 0, width - 1, buffer, -1) and ignores the
 * result. The buffer holds 3 bytes per pixel, blue, green, red, pixels
 * contiguous from column 0; it belongs to the plug-in and is valid only for
 * the duration of the call. */
typedef int32_t (ZK_REV_CALL *RowProc)(int32_t row, int32_t firstColumn,
                                       int32_t lastColumn, uint8_t *buffer,
                                       int32_t reserved);

/* The host window that owns the options dialog: a Win32 HWND. */
typedef struct HWND__ *ZkRevWindow;

/* Fills title with the ZK_REV_TITLE_SIZE bytes "Reverse\0" (the buffer
 * needs at least that many), *numberA with ZK_REV_NUMBER_A and *numberB with
 * ZK_REV_NUMBER_B. Always returns 1. */
int32_t ZK_REV_CALL FilterGetTitle(uintptr_t ignored, char *title,
                                   int32_t *numberA, int32_t *numberB);

/* Runs the filter over the image. writeRow and readRow point at cells that
 * hold the host's routines; note that the writer comes first. settingsDir is
 * the directory holding "zk_rev.dat", ending in the path separator.
 * Returns 1 when the image was processed, 0 when no row buffer could be
 * obtained (then no row routine has been called). */
int32_t ZK_REV_CALL FilterProc(uintptr_t ignored, const ImageInfo *image,
                               RowProc *writeRow, RowProc *readRow,
                               const char *settingsDir);

/* Shows the modal "Reverse" dialog over parent and stores the confirmed
 * choice in settingsDir's "zk_rev.dat". Always returns 1. */
int32_t ZK_REV_CALL FilterOption(ZkRevWindow parent, const char *settingsDir);

/* The three functions as a host holds them after GetProcAddress. */
typedef int32_t (ZK_REV_CALL *FilterGetTitleFunction)(uintptr_t ignored, char *title,
                                                      int32_t *numberA, int32_t *numberB);
typedef int32_t (ZK_REV_CALL *FilterProcFunction)(uintptr_t ignored, const ImageInfo *image,
                                                  RowProc *writeRow, RowProc *readRow,
                                                  const char *settingsDir);
typedef int32_t (ZK_REV_CALL *FilterOptionFunction)(ZkRevWindow parent, const char *settingsDir);

#ifdef __cplusplus
}
#endif

#endif /* ZK_REV_H */

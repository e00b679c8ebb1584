#!/usr/bin/env python3
"""Draws where filterhost stands against ImageMagick and libvips, from the
results files the bench scripts write, as one PNG.

Left: one 14.7-MP file of each format (bench/single_files.sh), filterhost's
work over each peer's work, start-up left out. Right: batches of 3-MP files
(bench/end_to_end.sh), filterhost's wall time over mogrify's, on all cores
and on two. Below 1, filterhost is ahead. A results file that is missing
leaves its panel out; with none the script fails.

Usage: draw_chart.py RESULTS_DIR OUTPUT.png [NOTE]
RESULTS_DIR holds single_files.tsv and end_to_end-win32.tsv / -win64.tsv;
NOTE, when given, is printed under the title (say, where the figures come
from)."""
import csv
import os
import sys
import textwrap

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

BUILDS = ("win32", "win64")
# One colour a build, light against ImageMagick, dark against libvips (left)
# or light on two cores, dark on all (right).
COLOURS = {"win32": ("#9ecae1", "#2171b5"), "win64": ("#fdae6b", "#d94801")}
BATCH_NAMES = {"png+jpg": "PNG + JPEG\n32 files", "webp": "WebP", "tif": "TIFF", "gif": "GIF",
               "heic": "HEIC\nto PNG", "avif": "AVIF\nto PNG"}
FILE_NAMES = {"png": "PNG", "jpg": "JPEG", "tif": "TIFF", "gif": "GIF", "webp": "WebP",
              "heic": "HEIC\nto PNG", "avif": "AVIF\nto PNG", "bmp": "BMP", "tga": "TGA\nto PNG"}


def read_tsv(path):
    """The rows of a results file as dicts, and its first comment line."""
    with open(path, newline="") as f:
        lines = f.read().splitlines()
    notes = [line[1:].strip() for line in lines if line.startswith("#")]
    rows = list(csv.DictReader((line for line in lines if not line.startswith("#")), delimiter="\t"))
    return rows, (notes[0] if notes else "")


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def bars(ax, groups, series, title, ylabel):
    """Grouped bars: GROUPS are (key, label) on the x axis, SERIES are
    (label, colour, {key: value}). Each bar carries its figure."""
    width = 0.8 / max(len(series), 1)
    top = 1.45  # room for the legend above the line at 1
    for i, (label, colour, values) in enumerate(series):
        xs = [g + (i - (len(series) - 1) / 2) * width for g in range(len(groups))]
        ys = [values.get(key) for key, _ in groups]
        shown = [(x, y) for x, y in zip(xs, ys) if y is not None]
        if not shown:
            continue
        rects = ax.bar([x for x, _ in shown], [y for _, y in shown], width * 0.92, label=label, color=colour)
        ax.bar_label(rects, labels=[f"{y:.2f}" for _, y in shown], fontsize=6.5, padding=1, rotation=90)
        top = max(top, max(y for _, y in shown) * 1.18)
    ax.axhline(1.0, color="black", linewidth=0.9)
    ax.set_ylim(0, top)
    ax.set_xticks(range(len(groups)), [name for _, name in groups], fontsize=8)
    ax.set_xlim(-0.6, len(groups) - 0.4)
    ax.set_title(title, fontsize=10)
    ax.set_ylabel(ylabel, fontsize=8.5)
    ax.legend(fontsize=7, loc="upper left", frameon=False, ncol=2)
    ax.grid(axis="y", linewidth=0.3, alpha=0.6)
    ax.set_axisbelow(True)


def single_files_panel(ax, rows):
    formats = list(dict.fromkeys(r["format"] for r in rows))
    series = []
    for build in BUILDS:
        mine = {r["format"]: r for r in rows if r["program"] == f"filterhost {build}"}
        if not mine:
            continue
        light, dark = COLOURS[build]
        series.append((f"{build} / ImageMagick", light, {f: number(r["work_x_im"]) for f, r in mine.items()}))
        series.append((f"{build} / libvips", dark, {f: number(r["work_x_vips"]) for f, r in mine.items()}))
    bars(ax, [(f, FILE_NAMES.get(f, f.upper())) for f in formats], series,
         "One 14.7-MP file: filterhost's work over the peer's\n(start-up left out; medians)",
         "work over the peer's (1: the same; below: filterhost ahead)")


def batch_panel(ax, by_build):
    kinds = []
    series = []
    for build, (rows, _) in by_build.items():
        batches = [r for r in rows if r["kind"] == "batch"]
        kinds += [r["format"] for r in batches]
        light, dark = COLOURS[build]
        # On two cores, and on all that the run had (its other rows).
        two = {r["format"]: number(r["time_x"]) for r in batches if r["cores"] == "2"}
        most = {r["format"]: number(r["time_x"]) for r in batches if r["cores"] != "2"}
        cores = max((int(r["cores"]) for r in batches if r["cores"] != "2"), default=None)
        series.append((f"{build}, 2 cores", light, two))
        series.append((f"{build}, {cores or 'all'} cores", dark, most))
    kinds = list(dict.fromkeys(kinds))
    bars(ax, [(k, BATCH_NAMES.get(k, k.upper())) for k in kinds], series,
         "Batches of 3-MP files: filterhost's time over mogrify's\n(16 files a format, 32 of PNG + JPEG; Wine's start included)",
         "time over mogrify's (1: the same; below: filterhost ahead)")


def main(results, output, note=""):
    single = os.path.join(results, "single_files.tsv")
    by_build = {b: read_tsv(os.path.join(results, f"end_to_end-{b}.tsv")) for b in BUILDS
                if os.path.exists(os.path.join(results, f"end_to_end-{b}.tsv"))}
    by_build = {b: v for b, v in by_build.items() if any(r["kind"] == "batch" for r in v[0])}
    panels = (1 if os.path.exists(single) else 0) + (1 if by_build else 0)
    if not panels:
        sys.exit(f"draw_chart: no results in {results} (single_files.tsv, end_to_end-win32.tsv, end_to_end-win64.tsv)")
    fig, axes = plt.subplots(1, panels, figsize=(6.2 * panels, 5.0), squeeze=False)
    axes = list(axes[0])
    # Each results file's first line says when and how it was measured.
    notes = []
    if os.path.exists(single):
        rows, single_note = read_tsv(single)
        single_files_panel(axes.pop(0), rows)
        notes.append(single_note)
    if by_build:
        batch_panel(axes.pop(0), by_build)
        notes += [n for _, n in by_build.values() if n]
    width = 95 * panels
    fig.text(0.01, 0.01, "\n".join(textwrap.fill(n, width) for n in notes), fontsize=6.5, va="bottom")
    title = "filterhost against ImageMagick and libvips: the same files, in one run"
    fig.suptitle(title + (f"\n{note}" if note else ""), fontsize=11)
    fig.tight_layout(rect=(0, 0.03 + 0.025 * len(notes), 1, 1))
    fig.savefig(output, dpi=110)
    print(f"draw_chart: {output}")


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(*sys.argv[1:])

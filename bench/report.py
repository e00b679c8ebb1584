#!/usr/bin/env python3
"""Turns Google Benchmark's JSON for the row kernels into a table of ratios.

Each kernel's throughput at each width is set against memcpy of the same
bytes, the straightforward loop and OpenCV, all measured in the same run.
The kernels, the channel choices and the widths are the benchmark's own: the
kernels' names come from the output's context, in the benchmark's order,
and the choices and widths from the benchmarks that ran."""
import json
import sys


def main(path):
    with open(path) as f:
        data = json.load(f)
    speed = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred") or b.get("aggregate_name", "median") != "median":
            continue
        name, width = b["name"].replace("_median", "").rsplit("/", 1)
        speed[(name, int(width))] = b["bytes_per_second"] / 1e9
    ctx = data["context"]
    if "row_kernels" not in ctx:
        sys.exit("report: the benchmark output names no row kernels (context 'row_kernels')")
    print(f"machine: {ctx.get('host_name', '?')}, {ctx['num_cpus']} CPUs at {ctx['mhz_per_cpu']} MHz")
    print("GB/s (median of 3) and ratios, all from one run\n")
    kernels = [k for k in ctx["row_kernels"].split() if any(n.startswith(k + "/") for n, _ in speed)]
    # Dicts keep the order in which the benchmark ran them.
    choices = list(dict.fromkeys(n.split("/", 1)[1] for n, _ in speed if n.startswith("straightforward/")))
    widths = [w for n, w in speed if n == "memcpy"]
    print(f"{'choice':7} {'width':>6} {'kernel':>9} {'GB/s':>7} {'x memcpy':>9} {'x loop':>8} "
          f"{'x cv xor':>9} {'x cv mask':>10} {'x cv not':>9}")
    for choice in choices:
        for width in widths:
            for k in kernels:
                s = speed.get((f"{k}/{choice}", width))
                if s is None:
                    continue
                cols = [s / speed[("memcpy", width)],
                        s / speed[(f"straightforward/{choice}", width)],
                        s / speed[(f"opencv_xor_scalar/{choice}", width)],
                        s / speed[(f"opencv_xor_mask_row/{choice}", width)]]
                notcol = f"{s / speed[('opencv_not/111', width)]:9.2f}" if choice == "111" else f"{'':9}"
                print(f"{choice:7} {width:6} {k:>9} {s:7.1f} {cols[0]:9.2f} {cols[1]:8.1f} "
                      f"{cols[2]:9.1f} {cols[3]:10.1f} {notcol}")
    print(f"\nbaselines at 4096 px: memcpy {speed[('memcpy', 4096)]:.1f} GB/s, "
          f"straightforward 111 {speed[('straightforward/111', 4096)]:.1f} GB/s, "
          f"cv::bitwise_xor scalar 111 {speed[('opencv_xor_scalar/111', 4096)]:.1f} GB/s, "
          f"cv::bitwise_not {speed[('opencv_not/111', 4096)]:.1f} GB/s")


if __name__ == "__main__":
    main(sys.argv[1])

// Starts the kept threads with a job that is done at once and ends the
// process straight away, while the threads are still being created one
// after another. Status 0 when every thread was ready before the end went
// on; 3 when one was still starting after the pool's own exit handler.
#include <cstdio>
#include <cstdlib>

#include "host/codecs/shared/parallel_work.h"

int main() {
    // Registered before the pool's handler, so run after it.
    std::atexit([] {
        if (KeptThreadsStarting() != 0) {
            std::fprintf(stderr, "%u kept threads still starting at the end\n", KeptThreadsStarting());
            std::fflush(stderr);
            std::_Exit(3);
        }
    });
    RunParts(16, [](unsigned) {});
    return 0;
}

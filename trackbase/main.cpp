#include "trackbase/track_compiler.h"

#include <csignal>
#include <iostream>

int main()
{
    std::ios::sync_with_stdio(false);
    // Under a file-size limit a write must fail with EFBIG rather than kill
    // the run: the old database then stays and the failure is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    return RunTrackbase(std::cout, std::cerr);
}

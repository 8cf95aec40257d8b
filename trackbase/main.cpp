#include "trackbase/track_compiler.h"

#include <iostream>

int main()
{
    std::ios::sync_with_stdio(false);
    return RunTrackbase(std::cout, std::cerr);
}

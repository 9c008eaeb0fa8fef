// bin/Velmora: the program's entry. Later parts of the program fill the
// shell's seams here, before the start-up runs.
#include "app/startup.h"

namespace {
constexpr int kShowNormal = 1;
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps the configuration our font aliases went into until the
// process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif

int main()
{
    return VelmoraMain(kShowNormal);
}

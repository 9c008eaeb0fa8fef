// bin/Velmora: the program's entry. Later parts of the program fill the
// shell's seams (program_seams.cpp) before the start-up runs.
#include "program_seams.h"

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
    FillProgramSeams();
    return VelmoraMain(kShowNormal);
}

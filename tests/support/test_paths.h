// Where the tree and the build folder are, for tests and benchmarks (included
// into each of their files by the build). The two folders are compiled into one
// small object of the build, not into every file, so the objects of a second
// clone of the tree are the same as the first one's and come from the cache.
#pragma once

#include <string>

namespace CorvanaTest {

extern const char* const kSourceDir; // the tree
extern const char* const kBinaryDir; // the build folder

// The program's own folder under tests/ (its scripts and fixtures).
inline const std::string& TestDir()
{
#ifdef CORVANA_TEST_FOLDER
    static const std::string dir = std::string(kSourceDir) + "/" CORVANA_TEST_FOLDER;
#else
    static const std::string dir = std::string(kSourceDir) + "/tests";
#endif
    return dir;
}

} // namespace CorvanaTest

#define CORVANA_SOURCE_DIR (::CorvanaTest::kSourceDir)
#define CORVANA_BINARY_DIR (::CorvanaTest::kBinaryDir)
#define CORVANA_TEST_DIR (::CorvanaTest::TestDir().c_str())

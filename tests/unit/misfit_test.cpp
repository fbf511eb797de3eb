// What the check tool tells of an emulator before it starts (check/misfit.h):
// another processor's /proc/cpuinfo refused on ARM, and a loader of another
// C library than the one loaded named.
#include "misfit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Mode "w" empties an earlier file of the same name, so cases may reuse one. The close comes
// before the return because the text may sit in stdio's buffer until then, and the caller reads
// the file by its path.
std::string written(const std::string &name, const std::string &text) {
    std::string path = testing::TempDir() + name;
    FILE *file = fopen(path.c_str(), "w");
    fputs(text.c_str(), file);
    fclose(file);
    return path;
}

#if defined(__arm__) || defined(__aarch64__)
constexpr bool kArm = true;
#else
constexpr bool kArm = false;
#endif

// refused counts only where kArm is true, and named is looked for only in a refusal, so accepted
// cases leave it "".
struct CpuinfoCase {
    const char *name, *text;
    bool refused;  // on ARM
    const char *named;
};

TEST(Misfit, CpuinfoOfAnotherProcessorIsRefusedOnArm) {
    const CpuinfoCase cases[] = {
        {"x86", "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC\nflags\t: fpu\n",
         true, "vendor_id: AuthenticAMD"},
        {"armv7",
         "processor\t: 0\nmodel name\t: ARMv7 Processor rev 0 (v7l)\nCPU architecture: 7\n", false,
         ""},
        {"aarch64", "processor\t: 0\nFeatures\t: fp asimd\nCPU architecture: 8\n", false, ""},
        {"empty", "", true, "describes no ARM processor:"},
    };
    for (const CpuinfoCase &c : cases) {
        std::string said = check::cpuinfoMisfit(written(c.name, c.text).c_str());
        // The x86 case must give a message in an ARM build; elsewhere true && false fails, and the
        // same text must give "".
        EXPECT_EQ(!said.empty(), kArm && c.refused) << c.name << ": " << said;
        if (kArm && c.refused) {
            EXPECT_NE(said.find(c.named), std::string::npos) << c.name << ": " << said;
            EXPECT_NE(said.find("qemu -L DIR"), std::string::npos) << said;
        }
    }
    // A file that cannot be opened gives no message in any build, unlike the empty one above,
    // which ARM refuses.
    EXPECT_EQ(check::cpuinfoMisfit("/nonexistent/cpuinfo"), "");
}

TEST(Misfit, LoaderOfAnotherInstallIsNamed) {
    // These directories are never created here; they only appear as text in the maps.
    std::string lib = testing::TempDir() + "lib", cross = testing::TempDir() + "cross";
    struct {
        const char *name;
        std::string maps;
        bool named;
    } const cases[] = {
        {"one install",
         "10000-20000 r-xp 0 08:01 1 " + lib + "/ld-linux-armhf.so.3\n30000-40000 r-xp 0 08:01 2 " +
             lib + "/libc.so.6\n",
         false},
        {"two installs",
         "10000-20000 r-xp 0 08:01 1 " + cross +
             "/ld-linux-armhf.so.3\n30000-40000 r-xp 0 08:01 2 " + lib + "/libc.so.6\n",
         true},
        {"no glibc",
         "10000-20000 r-xp 0 08:01 1 /system/bin/linker\n30000-40000 r-xp 0 08:01 2 "
         "/system/lib/libc.so\n",
         false},
    };
    for (const auto &c : cases) {
        std::string said = check::loaderMisfit(written("maps", c.maps).c_str());
        // Differing directories alone are not enough: "no glibc" has its linker in /system/bin and
        // libc in /system/lib, yet must stay silent.
        EXPECT_EQ(!said.empty(), c.named) << c.name << ": " << said;
        if (c.named) {
            // The message must hold the loader's full path, under cross, not just libc's.
            EXPECT_NE(said.find(cross + "/ld-linux-armhf.so.3"), std::string::npos) << said;
        }
    }
    EXPECT_EQ(check::loaderMisfit("/proc/self/maps"), "") << "this test's own loader and libc";
}

}  // namespace

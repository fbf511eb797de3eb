// How many double registers the CPU that runs the armv7a suite has: the
// target's VFPv3-D16 has D0-D15 alone, so an instruction on D16 must die
// with SIGILL there, while one on D15 runs. Where the emulator cannot model
// that CPU (its qemu has no vfp-d32=off), the instruction runs, and this
// says so.
// usage: double_registers 16|32    the count the emulated CPU must have
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The assembler is told of 32 registers for this one instruction: the
// library's own flags allow 16.
__attribute__((noinline)) void touch(int high) {
    unsigned value = 0x3ff00000u;
    if (high) {
        asm volatile(".fpu vfpv3\n\tvmov d16, %0, %0\n\t.fpu vfpv3-d16" : : "r"(value));
    } else {
        asm volatile("vmov d15, %0, %0" : : "r"(value) : "d15");
    }
}

// How touch(high) ended in a child: "ran", or the signal that ended it.
const char *outcome(int high) {
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        touch(high);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return "could not be run";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return "ran";
    }
    return WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exited with a failure";
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 || (strcmp(argv[1], "16") != 0 && strcmp(argv[1], "32") != 0)) {
        fprintf(stderr, "usage: double_registers 16|32\n");
        return 2;
    }
    bool d16 = strcmp(argv[1], "16") == 0;
    const char *low = outcome(0), *high = outcome(1);
    printf("vmov d15: %s; vmov d16: %s\n", low, high);
    if (strcmp(low, "ran") != 0) {
        printf("FAIL: an instruction on D15, which every VFPv3 CPU has, did not run\n");
        return 1;
    }
    if (d16) {
        if (strcmp(high, strsignal(SIGILL)) != 0) {
            printf(
                "FAIL: the emulated CPU is to be the target's VFPv3-D16, and an instruction "
                "on D16 did not die with SIGILL\n");
            return 1;
        }
        printf("the emulated CPU has 16 double registers, as the target's VFPv3-D16\n");
    } else {
        if (strcmp(high, "ran") != 0) {
            printf(
                "FAIL: the emulated CPU is to have 32 double registers, and an instruction "
                "on D16 did not run\n");
            return 1;
        }
        printf(
            "the emulated CPU has 32 double registers: this host's emulator cannot model the "
            "target's VFPv3-D16 (its qemu has no vfp-d32=off), so code that uses D16-D31 "
            "is not caught here\n");
    }
    return 0;
}

// A call that hangs, for the watchdogs' decoys: the first call's probe, held
// inside the fake EGL's eglQueryString for good, under the watchdog that the
// real-stack tests put on it. The watchdog must end the process, saying so,
// within its limit or by the test's deadline, whichever comes first.
#include <cstdio>

#include "fake_platform.h"
#include "lumarix_eglfence.h"
#include "watchdog.h"

int main() {
    fake::EglScript script;
    script.holdQuery = true;
    fake::scriptEgl(script);
    Watchdog watchdog("the first call's probe", Watchdog::fenceWaitSeconds());
    bool supported = IsEglKHRFenceSyncSupported();
    printf("FAIL: the held probe returned (%d)\n", supported);
    return 1;
}

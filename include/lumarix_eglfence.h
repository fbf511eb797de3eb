// Public interface of the library for other native code, in C
// or C++.
#ifndef LUMARIX_EGLFENCE_H
#define LUMARIX_EGLFENCE_H

// True when EGL_KHR_fence_sync and all three of its entry points are usable.
// The first call probes the display current on the calling thread and the
// answer is kept for the life of the process, so make that first call with
// the application's EGL display current. Safe to call from any thread.
// C++ linkage: exported as _Z26IsEglKHRFenceSyncSupportedv.
#ifdef __cplusplus
bool IsEglKHRFenceSyncSupported();
#else
// C names the same C++ symbol; _Bool and C++ bool share one ABI on every
// target the library is built for.
_Bool IsEglKHRFenceSyncSupported(void) __asm__("_Z26IsEglKHRFenceSyncSupportedv");
#endif

#endif

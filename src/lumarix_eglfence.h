// Public interface of libjni_lumarix_eglfence.so for other native code.
#ifndef LUMARIX_EGLFENCE_H
#define LUMARIX_EGLFENCE_H

// True when EGL_KHR_fence_sync and all three of its entry points are usable.
// The first call probes the display current on the calling thread and the
// answer is kept for the life of the process, so make that first call with
// the application's EGL display current. Safe to call from any thread.
// C++ linkage: exported as _Z26IsEglKHRFenceSyncSupportedv.
bool IsEglKHRFenceSyncSupported();

#endif

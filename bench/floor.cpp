// The floors the library's cached paths are measured against: one flag read
// through the same kind of call, an exported function of a shared library
// built with the library's flags.
#include <jni.h>

// Not static: the compiler must not take the flag for a constant.
bool floorFlag;
void (*volatile floorSink)();

__attribute__((visibility("default"))) bool FloorReadFlag() { return floorFlag; }

// Shaped like the JNI entry; the flag decides whether anything else runs.
extern "C" __attribute__((visibility("default"))) void FloorEntry(JNIEnv *, jobject) {
    if (floorFlag) {
        floorSink();
    }
}

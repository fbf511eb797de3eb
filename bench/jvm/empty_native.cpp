// The empty native method the JVM benchmark compares against.
#include <jni.h>

extern "C" JNIEXPORT void JNICALL
Java_com_velmar_lumarix_photoeditor_NativeCallBench_emptyNative(JNIEnv *, jclass) {}

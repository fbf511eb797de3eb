// The library's JNI entry as the tests call it: with a JNIEnv whose every
// function traps, and a receiver that is never to be dereferenced, since the
// library must touch neither.
#ifndef JNI_TRAP_H
#define JNI_TRAP_H

#include <jni.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// The entry's prototype, written by javac from the app's FilterStack class.
#include "com_velmar_lumarix_photoeditor_FilterStack.h"

inline JNIEnv *trappingJniEnv() {
    static JNINativeInterface_ table;
    static JNIEnv env = [] {
        void *slots[sizeof(JNINativeInterface_) / sizeof(void *)];
        static_assert(sizeof slots == sizeof table, "the table is all pointers");
        for (void *&slot : slots) {
            slot = reinterpret_cast<void *>(+[] {
                fputs("JNIEnv used\n", stderr);
                _exit(86);
            });
        }
        memcpy(&table, slots, sizeof table);
        JNIEnv made;
        made.functions = &table;
        return made;
    }();
    return &env;
}

// Stands for the receiver of the Java call; never dereferenced.
inline jobject trappingReceiver() { return reinterpret_cast<jobject>(0x7e57); }

// The entry, as the JVM calls it.
inline void callEntry() {
    Java_com_velmar_lumarix_photoeditor_FilterStack_nativeEglSetFenceAndWait(trappingJniEnv(),
                                                                             trappingReceiver());
}

#endif

// Minimal declarations of the Android log calls the library uses, so that its Android
// platform layer compiles and links on a host (against the host stand-in's definitions).
#ifndef VTPARAMGEN_TESTS_ANDROID_STUBS_ANDROID_LOG_H_
#define VTPARAMGEN_TESTS_ANDROID_STUBS_ANDROID_LOG_H_

#ifdef __cplusplus
extern "C" {
#endif

enum { ANDROID_LOG_INFO = 4, ANDROID_LOG_ERROR = 6 };

int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int __android_log_is_loggable(int prio, const char* tag, int default_prio);

#ifdef __cplusplus
}
#endif

#endif  // VTPARAMGEN_TESTS_ANDROID_STUBS_ANDROID_LOG_H_

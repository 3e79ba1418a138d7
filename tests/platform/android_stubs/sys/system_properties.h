// Minimal declaration of the Android property call the library uses (see android/log.h).
#ifndef VTPARAMGEN_TESTS_ANDROID_STUBS_SYS_SYSTEM_PROPERTIES_H_
#define VTPARAMGEN_TESTS_ANDROID_STUBS_SYS_SYSTEM_PROPERTIES_H_

#define PROP_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

int __system_property_get(const char* name, char* value);

#ifdef __cplusplus
}
#endif

#endif  // VTPARAMGEN_TESTS_ANDROID_STUBS_SYS_SYSTEM_PROPERTIES_H_

// MASKORA_ASAN is defined when the build runs under AddressSanitizer, whose shadow memory cannot
// live under an address-space limit: tests that set RLIMIT_AS skip themselves then.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define MASKORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MASKORA_ASAN 1
#endif
#endif

// libcurl is loaded on the first call of one of its functions, not when the program starts: it
// pulls in about thirty shared libraries (TLS, Kerberos, LDAP, SSH, RTMP, IDN), whose loading cost
// every process, even one that never opens a connection (a command-line decode, a test), tens of
// milliseconds of CPU before main. The functions of libcurl that the code calls are defined here,
// each forwarding to the loaded library; callers use them as declared in curl.h.
//
// A system without libcurl cannot reach a server at all: the first call reports the loader's
// reason and ends the program, as a missing library did at start-up before.
//
// Threads: any thread; the library is loaded once.
#include <curl/curl.h>

#include <cstdarg>

#include "platform/foundation/RuntimeLibrary.h"

namespace platform::net::curlload {

// libcurl's ABI, version 4 since 2006.
const RuntimeLibrary& curlLibrary() {
    static const RuntimeLibrary library("libcurl.so.4", "no server can be reached");
    return library;
}

}  // namespace platform::net::curlload

#define TONARIC_CURL_FORWARD(ret, name, params, args) \
    TONARIC_FORWARD_TO_LIBRARY(platform::net::curlload::curlLibrary(), ret, name, params, args)

TONARIC_CURL_FORWARD(CURLcode, curl_global_init, (long flags), (flags))
TONARIC_CURL_FORWARD(void, curl_free, (void* p), (p))
TONARIC_CURL_FORWARD(CURL*, curl_easy_init, (void), ())
TONARIC_CURL_FORWARD(void, curl_easy_cleanup, (CURL * curl), (curl))
TONARIC_CURL_FORWARD(CURLcode, curl_easy_pause, (CURL * handle, int bitmask), (handle, bitmask))
TONARIC_CURL_FORWARD(CURLcode, curl_easy_perform, (CURL * curl), (curl))
TONARIC_CURL_FORWARD(CURLcode, curl_easy_recv, (CURL * curl, void* buffer, size_t buflen, size_t* n),
                     (curl, buffer, buflen, n))
TONARIC_CURL_FORWARD(CURLcode, curl_easy_send, (CURL * curl, const void* buffer, size_t buflen, size_t* n),
                     (curl, buffer, buflen, n))
TONARIC_CURL_FORWARD(CURLM*, curl_multi_init, (void), ())
TONARIC_CURL_FORWARD(CURLMcode, curl_multi_cleanup, (CURLM * multi_handle), (multi_handle))
TONARIC_CURL_FORWARD(CURLMcode, curl_multi_add_handle, (CURLM * multi_handle, CURL* curl_handle),
                     (multi_handle, curl_handle))
TONARIC_CURL_FORWARD(CURLMcode, curl_multi_remove_handle, (CURLM * multi_handle, CURL* curl_handle),
                     (multi_handle, curl_handle))
TONARIC_CURL_FORWARD(CURLMsg*, curl_multi_info_read, (CURLM * multi_handle, int* msgs_in_queue),
                     (multi_handle, msgs_in_queue))
TONARIC_CURL_FORWARD(CURLMcode, curl_multi_perform, (CURLM * multi_handle, int* running_handles),
                     (multi_handle, running_handles))
TONARIC_CURL_FORWARD(CURLMcode, curl_multi_poll,
                     (CURLM * multi_handle, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
                      int* ret),
                     (multi_handle, extra_fds, extra_nfds, timeout_ms, ret))
TONARIC_CURL_FORWARD(CURLMcode, curl_multi_wakeup, (CURLM * multi_handle), (multi_handle))
TONARIC_CURL_FORWARD(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* data), (list, data))
TONARIC_CURL_FORWARD(void, curl_slist_free_all, (struct curl_slist * list), (list))
TONARIC_CURL_FORWARD(CURLU*, curl_url, (void), ())
TONARIC_CURL_FORWARD(void, curl_url_cleanup, (CURLU * handle), (handle))
TONARIC_CURL_FORWARD(CURLUcode, curl_url_get, (CURLU * handle, CURLUPart what, char** part, unsigned int flags),
                     (handle, what, part, flags))
TONARIC_CURL_FORWARD(CURLUcode, curl_url_set, (CURLU * handle, CURLUPart what, const char* part, unsigned int flags),
                     (handle, what, part, flags))

#undef TONARIC_CURL_FORWARD

// The variadic two take exactly one argument after the option, whose type the option's number
// tells (curl.h's CURLOPTTYPE_ ranges; every CURLINFO takes a pointer).
extern "C" __attribute__((visibility("hidden"))) CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    static const auto real = reinterpret_cast<CURLcode (*)(CURL*, CURLoption, ...)>(
        platform::net::curlload::curlLibrary().function("curl_easy_setopt"));
    va_list ap;
    va_start(ap, option);
    CURLcode r;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        r = real(curl, option, va_arg(ap, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        r = real(curl, option, va_arg(ap, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        r = real(curl, option, va_arg(ap, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        r = real(curl, option, va_arg(ap, curl_off_t));
    } else {
        r = real(curl, option, va_arg(ap, void*));
    }
    va_end(ap);
    return r;
}

extern "C" __attribute__((visibility("hidden"))) CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    static const auto real = reinterpret_cast<CURLcode (*)(CURL*, CURLINFO, ...)>(
        platform::net::curlload::curlLibrary().function("curl_easy_getinfo"));
    va_list ap;
    va_start(ap, info);
    void* out = va_arg(ap, void*);
    va_end(ap);
    return real(curl, info, out);
}

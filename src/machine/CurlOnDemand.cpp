// libcurl is loaded when the first FTP exchange asks for it, not when the
// program starts: with what it links (Kerberos, LDAP, SSH, HTTP/2, ...) it
// is a fifth of the libraries the program would load before its window
// shows, and most runs never send a file by FTP. The few functions the FTP
// code calls are defined here under libcurl's own names and hand over to
// the library's; while it cannot be loaded, a handle cannot be made and
// every call fails as libcurl itself fails, so each exchange reports its
// error as before.
#include "base/OnDemandLibrary.h"

#include <curl/curl.h>

#include <cstdarg>

namespace {

struct Curl {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    bool loaded = false;
};

const Curl& curl()
{
    return qorv::onDemandTable<Curl>(qorv::ondemand::kCurl, [](qorv::LibraryBinder& bind, Curl& f) {
        bind("curl_global_init", f.globalInit)("curl_easy_init", f.easyInit)("curl_easy_cleanup", f.easyCleanup)(
            "curl_easy_setopt", f.easySetopt)("curl_easy_perform", f.easyPerform)("curl_easy_getinfo", f.easyGetinfo)(
            "curl_easy_strerror", f.easyStrerror)("curl_slist_append", f.slistAppend)("curl_slist_free_all",
                                                                                      f.slistFreeAll);
    });
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    return curl().loaded ? curl().globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init()
{
    return curl().loaded ? curl().easyInit() : nullptr;
}

void curl_easy_cleanup(CURL* handle)
{
    if (curl().loaded)
        curl().easyCleanup(handle);
}

// An option's number tells the type of its one value, as in libcurl.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    if (!curl().loaded)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = curl().easySetopt(handle, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_OFF_T)
        result = curl().easySetopt(handle, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_BLOB)
        result = curl().easySetopt(handle, option, va_arg(args, curl_off_t));
    else
        result = curl().easySetopt(handle, option, va_arg(args, void*));
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* handle)
{
    return curl().loaded ? curl().easyPerform(handle) : CURLE_FAILED_INIT;
}

// Every piece of information is written through the one pointer given.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    if (!curl().loaded)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return curl().easyGetinfo(handle, info, out);
}

const char* curl_easy_strerror(CURLcode code)
{
    return curl().loaded ? curl().easyStrerror(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    return curl().loaded ? curl().slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    if (curl().loaded)
        curl().slistFreeAll(list);
}

} // extern "C"

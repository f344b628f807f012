#pragma once
// Libraries that most runs never need are opened the first time one of
// their functions is called, not when the program starts: every library the
// executable links is mapped and has its symbols bound before the first
// window shows. The few functions the program calls are defined under the
// library's own names (machine/CurlOnDemand.cpp, labels/CodesOnDemand.cpp,
// ...) and hand over to the library's through a table bound here, once.
// While the library cannot be loaded the table stays unbound: each of those
// functions fails as the library itself fails (a null handle, an error
// code), the caller reports its error as it always did, and the reason is
// written to the log and kept for the caller's message.
#include <QString>

#include <mutex>

namespace qorv {

// The libraries loaded this way, by the name the dynamic loader looks for.
namespace ondemand {
inline constexpr char kCurl[] = "libcurl.so.4";
inline constexpr char kZint[] = "libzint.so.2.11";
inline constexpr char kQrEncode[] = "libqrencode.so.4";
inline constexpr char kPcsc[] = "libpcsclite.so.1";
inline constexpr char kSsh[] = "libssh.so.4";
inline constexpr char kZip[] = "libzip.so.4";
inline constexpr char kXlsxWriter[] = "libxlsxwriter.so.4";
} // namespace ondemand

// Binds the functions of one opened library by name; complete() is false
// once any is missing.
class LibraryBinder {
public:
    LibraryBinder(void* library, const char* soname)
        : m_library(library)
        , m_soname(soname)
    {
    }
    template <typename F>
    LibraryBinder& operator()(const char* name, F& into)
    {
        into = reinterpret_cast<F>(symbol(name));
        return *this;
    }
    bool complete() const { return m_complete; }

private:
    void* symbol(const char* name);
    void* m_library;
    const char* m_soname;
    bool m_complete = true;
};

// Opens `soname` (its symbols kept to itself); null, logged and remembered
// for onDemandFailure() when it cannot be.
void* openLibraryOnDemand(const char* soname);

// Why `soname` could not be used ("libzint.so.2.11 could not be loaded:
// ..."); empty while it loaded, or was never asked for.
QString onDemandFailure(const char* soname);

// The function table `Table` (function pointers and a `bool loaded`) of
// `soname`, bound by `bind` the first time it is asked for. A table whose
// library or any of whose functions is missing stays unloaded.
template <typename Table>
const Table& onDemandTable(const char* soname, void (*bind)(LibraryBinder&, Table&))
{
    static Table table;
    static std::once_flag once;
    std::call_once(once, [&] {
        void* library = openLibraryOnDemand(soname);
        if (!library)
            return;
        LibraryBinder binder(library, soname);
        Table bound;
        bind(binder, bound);
        if (binder.complete()) {
            bound.loaded = true;
            table = bound;
        }
    });
    return table;
}

} // namespace qorv

// libzip is loaded when the first document template is unpacked or packed,
// not when the program starts (base/OnDemandLibrary.h). While it cannot be
// loaded no archive opens, and the error text the caller shows names the
// library and why.
#include "base/OnDemandLibrary.h"

#include <zip.h>

#include <string>

namespace {

// Each pointer takes its type from the declaration in zip.h, so a call through the table is
// checked against libzip's own signature. All start null, which is why every wrapper tests
// `loaded` before following one.
struct Zip {
    decltype(&::zip_open) open = nullptr;
    decltype(&::zip_close) close = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_error_init_with_code) errorInitWithCode = nullptr;
    decltype(&::zip_error_strerror) errorStrerror = nullptr;
    decltype(&::zip_error_fini) errorFini = nullptr;
    decltype(&::zip_strerror) strerror = nullptr;
    decltype(&::zip_get_num_entries) getNumEntries = nullptr;
    decltype(&::zip_stat_init) statInit = nullptr;
    decltype(&::zip_stat_index) statIndex = nullptr;
    decltype(&::zip_fopen_index) fopenIndex = nullptr;
    decltype(&::zip_fread) fread = nullptr;
    decltype(&::zip_fclose) fclose = nullptr;
    decltype(&::zip_source_buffer) sourceBuffer = nullptr;
    decltype(&::zip_source_free) sourceFree = nullptr;
    decltype(&::zip_file_add) fileAdd = nullptr;
    decltype(&::zip_set_file_compression) setFileCompression = nullptr;
    bool loaded = false;
};

// Pairs each exported name with the field that will hold its address. The name is plain text, so
// the compiler cannot notice one bound to the wrong field; a new wrapper needs its field, its line
// here and its function below.
const Zip& libzip()
{
    return qorv::onDemandTable<Zip>(qorv::ondemand::kZip, [](qorv::LibraryBinder& bind, Zip& f) {
        bind("zip_open", f.open);
        bind("zip_close", f.close);
        bind("zip_discard", f.discard);
        bind("zip_error_init_with_code", f.errorInitWithCode);
        bind("zip_error_strerror", f.errorStrerror);
        bind("zip_error_fini", f.errorFini);
        bind("zip_strerror", f.strerror);
        bind("zip_get_num_entries", f.getNumEntries);
        bind("zip_stat_init", f.statInit);
        bind("zip_stat_index", f.statIndex);
        bind("zip_fopen_index", f.fopenIndex);
        bind("zip_fread", f.fread);
        bind("zip_fclose", f.fclose);
        bind("zip_source_buffer", f.sourceBuffer);
        bind("zip_source_free", f.sourceFree);
        bind("zip_file_add", f.fileAdd);
        bind("zip_set_file_compression", f.setFileCompression);
    });
}

// Why the library is not there, kept for the caller to read.
const char* unavailable()
{
    // The returned pointer must outlive the call, so the text is static, with one copy per thread
    // so that threads do not overwrite each other's. It stays valid until the same thread calls
    // this again.
    thread_local std::string text;
    text = qorv::onDemandFailure(qorv::ondemand::kZip).toStdString();
    if (text.empty())
        text = "libzip could not be loaded";
    return text.c_str();
}

} // namespace

// No archive can be opened without the library, so the functions that take
// one are only reached with it loaded.
extern "C" {

// This and the functions below carry libzip's own names and C linkage, so callers use zip.h as
// usual. The call inside goes through the table's pointer and does not recurse.
zip_t* zip_open(const char* path, int flags, int* errorp)
{
    if (libzip().loaded)
        return libzip().open(path, flags, errorp);
    // `errorp` may be null. The code only has to signal failure: without the library,
    // zip_error_strerror ignores it and gives the loading error instead.
    if (errorp)
        *errorp = ZIP_ER_INTERNAL;
    return nullptr;
}

// -1 is libzip's own failure value. After a failed close the archive is still the caller's, to be
// released with zip_discard.
int zip_close(zip_t* archive)
{
    return libzip().loaded ? libzip().close(archive) : -1;
}

void zip_discard(zip_t* archive)
{
    if (libzip().loaded)
        libzip().discard(archive);
}

void zip_error_init_with_code(zip_error_t* error, int code)
{
    if (libzip().loaded) {
        libzip().errorInitWithCode(error, code);
        return;
    }
    // Filled by hand so that the caller never holds an uninitialised error. `str` is null because
    // no text was allocated, which leaves zip_error_fini nothing to free.
    error->zip_err = code;
    error->sys_err = 0;
    error->str = nullptr;
}

// The fallback does not look at `error`. Either way the text is not the caller's to free.
const char* zip_error_strerror(zip_error_t* error)
{
    return libzip().loaded ? libzip().errorStrerror(error) : unavailable();
}

void zip_error_fini(zip_error_t* error)
{
    if (libzip().loaded)
        libzip().errorFini(error);
}

const char* zip_strerror(zip_t* archive)
{
    return libzip().loaded ? libzip().strerror(archive) : unavailable();
}

// The count is signed: with -1, a loop from 0 up to it does not run at all.
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags)
{
    return libzip().loaded ? libzip().getNumEntries(archive, flags) : -1;
}

// Without the library `st` keeps whatever it held, so its fields count only after zip_stat_index
// has returned 0.
void zip_stat_init(zip_stat_t* st)
{
    if (libzip().loaded)
        libzip().statInit(st);
}

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* st)
{
    return libzip().loaded ? libzip().statIndex(archive, index, flags, st) : -1;
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags)
{
    return libzip().loaded ? libzip().fopenIndex(archive, index, flags) : nullptr;
}

// 0 means the end of the entry and -1 an error, so a reading loop has to tell the two apart.
zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t length)
{
    return libzip().loaded ? libzip().fread(file, buffer, length) : -1;
}

int zip_fclose(zip_file_t* file)
{
    return libzip().loaded ? libzip().fclose(file) : -1;
}

// With `freep` 0 the data must stay alive until the archive is closed, because libzip reads it
// only then. When null comes back, the buffer still belongs to the caller.
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length, int freep)
{
    return libzip().loaded ? libzip().sourceBuffer(archive, data, length, freep) : nullptr;
}

// Only for a source that zip_file_add did not accept; after a successful add the archive owns it,
// and freeing it here would free it twice.
void zip_source_free(zip_source_t* source)
{
    if (libzip().loaded)
        libzip().sourceFree(source);
}

// Gives the new entry's index, which zip_set_file_compression takes, or -1, in which case the
// source remains the caller's.
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags)
{
    return libzip().loaded ? libzip().fileAdd(archive, name, source, flags) : -1;
}

int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t flags)
{
    return libzip().loaded ? libzip().setFileCompression(archive, index, method, flags) : -1;
}

} // extern "C"

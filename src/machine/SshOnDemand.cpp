// libssh is loaded when the first SSH upload needs it, not when the program
// starts (base/OnDemandLibrary.h). While it cannot be loaded no session can
// be made and the upload reports that, naming the library.
#include "base/OnDemandLibrary.h"

#include <libssh/libssh.h>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Pointers to the libssh functions, each typed from its declaration in the header so that the
// signatures cannot drift apart. They start null and may be called only when loaded is true.
struct Ssh {
    decltype(&::ssh_new) newSession = nullptr;
    decltype(&::ssh_free) free = nullptr;
    decltype(&::ssh_options_set) optionsSet = nullptr;
    decltype(&::ssh_connect) connect = nullptr;
    decltype(&::ssh_disconnect) disconnect = nullptr;
    decltype(&::ssh_get_error) getError = nullptr;
    decltype(&::ssh_get_server_publickey) serverPublicKey = nullptr;
    decltype(&::ssh_get_publickey_hash) publicKeyHash = nullptr;
    decltype(&::ssh_get_fingerprint_hash) fingerprintHash = nullptr;
    decltype(&::ssh_clean_pubkey_hash) cleanPublicKeyHash = nullptr;
    decltype(&::ssh_string_free_char) stringFreeChar = nullptr;
    decltype(&::ssh_key_free) keyFree = nullptr;
    decltype(&::ssh_key_type) keyType = nullptr;
    decltype(&::ssh_key_type_to_char) keyTypeToChar = nullptr;
    decltype(&::ssh_userauth_password) userauthPassword = nullptr;
    decltype(&::ssh_scp_new) scpNew = nullptr;
    decltype(&::ssh_scp_init) scpInit = nullptr;
    decltype(&::ssh_scp_push_file64) scpPushFile64 = nullptr;
    decltype(&::ssh_scp_write) scpWrite = nullptr;
    decltype(&::ssh_scp_close) scpClose = nullptr;
    decltype(&::ssh_scp_free) scpFree = nullptr;
    // Every wrapper below tests this before it touches a pointer. The binding function in ssh()
    // does not set it, so that is left to onDemandTable.
    bool loaded = false;
};

// The one way to the table; all wrappers go through it, so whichever is called first asks for the
// library.
const Ssh& ssh()
{
    return qorv::onDemandTable<Ssh>(qorv::ondemand::kSsh, [](qorv::LibraryBinder& bind, Ssh& f) {
        // The compiler cannot tell whether a name belongs to its field, so each pair must be
        // matched by hand. A further libssh function needs a field, a line here and a wrapper.
        bind("ssh_new", f.newSession);
        bind("ssh_free", f.free);
        bind("ssh_options_set", f.optionsSet);
        bind("ssh_connect", f.connect);
        bind("ssh_disconnect", f.disconnect);
        bind("ssh_get_error", f.getError);
        bind("ssh_get_server_publickey", f.serverPublicKey);
        bind("ssh_get_publickey_hash", f.publicKeyHash);
        bind("ssh_get_fingerprint_hash", f.fingerprintHash);
        bind("ssh_clean_pubkey_hash", f.cleanPublicKeyHash);
        bind("ssh_string_free_char", f.stringFreeChar);
        bind("ssh_key_free", f.keyFree);
        bind("ssh_key_type", f.keyType);
        bind("ssh_key_type_to_char", f.keyTypeToChar);
        bind("ssh_userauth_password", f.userauthPassword);
        bind("ssh_scp_new", f.scpNew);
        bind("ssh_scp_init", f.scpInit);
        bind("ssh_scp_push_file64", f.scpPushFile64);
        bind("ssh_scp_write", f.scpWrite);
        bind("ssh_scp_close", f.scpClose);
        bind("ssh_scp_free", f.scpFree);
    });
}

} // namespace

// No session can be made without the library, so the functions that take
// one are only reached with it loaded.
extern "C" {

// The wrappers carry libssh's own names and C linkage, so code written against its header links to
// them unchanged. Inside them the call must go through the table: calling ssh_new by name here
// would call this wrapper again. Null is also how libssh reports that no session could be made.
ssh_session ssh_new(void)
{
    return ssh().loaded ? ssh().newSession() : nullptr;
}

void ssh_free(ssh_session session)
{
    if (ssh().loaded)
        ssh().free(session);
}

int ssh_options_set(ssh_session session, enum ssh_options_e type, const void* value)
{
    return ssh().loaded ? ssh().optionsSet(session, type, value) : SSH_ERROR;
}

int ssh_connect(ssh_session session)
{
    return ssh().loaded ? ssh().connect(session) : SSH_ERROR;
}

void ssh_disconnect(ssh_session session)
{
    if (ssh().loaded)
        ssh().disconnect(session);
}

const char* ssh_get_error(void* error)
{
    // The argument is not looked at without the library, so a caller whose ssh_new gave null can
    // still pass that null and get a text. The literal must not be freed.
    return ssh().loaded ? ssh().getError(error) : "libssh could not be loaded";
}

// Without the library *key is not written, so callers must go by the result. After success the key
// is the caller's to release with ssh_key_free.
int ssh_get_server_publickey(ssh_session session, ssh_key* key)
{
    return ssh().loaded ? ssh().serverPublicKey(session, key) : SSH_ERROR;
}

// On success the library allocates *hash, to be released with ssh_clean_pubkey_hash. The fallback
// writes neither *hash nor *hlen.
int ssh_get_publickey_hash(const ssh_key key, enum ssh_publickey_hash_type type, unsigned char** hash, size_t* hlen)
{
    return ssh().loaded ? ssh().publicKeyHash(key, type, hash, hlen) : SSH_ERROR;
}

char* ssh_get_fingerprint_hash(enum ssh_publickey_hash_type type, unsigned char* hash, size_t len)
{
    return ssh().loaded ? ssh().fingerprintHash(type, hash, len) : nullptr;
}

void ssh_clean_pubkey_hash(unsigned char** hash)
{
    if (ssh().loaded)
        ssh().cleanPublicKeyHash(hash);
}

// Takes the text from ssh_get_fingerprint_hash. Memory allocated inside the library has to go back
// to it, not to the program's own free.
void ssh_string_free_char(char* s)
{
    if (ssh().loaded)
        ssh().stringFreeChar(s);
}

void ssh_key_free(ssh_key key)
{
    if (ssh().loaded)
        ssh().keyFree(key);
}

enum ssh_keytypes_e ssh_key_type(const ssh_key key)
{
    return ssh().loaded ? ssh().keyType(key) : SSH_KEYTYPE_UNKNOWN;
}

const char* ssh_key_type_to_char(enum ssh_keytypes_e type)
{
    // Can give null, so check the result before building a message from it.
    return ssh().loaded ? ssh().keyTypeToChar(type) : nullptr;
}

int ssh_userauth_password(ssh_session session, const char* username, const char* password)
{
    // Fails with SSH_AUTH_ERROR, not SSH_ERROR, because this function answers with the
    // authentication codes and callers compare against those.
    return ssh().loaded ? ssh().userauthPassword(session, username, password) : SSH_AUTH_ERROR;
}

// An upload runs through the scp calls in order: new, init, push_file64, write, close, free. Null
// here means there is no handle for the later steps.
ssh_scp ssh_scp_new(ssh_session session, int mode, const char* location)
{
    return ssh().loaded ? ssh().scpNew(session, mode, location) : nullptr;
}

int ssh_scp_init(ssh_scp scp)
{
    return ssh().loaded ? ssh().scpInit(scp) : SSH_ERROR;
}

// The size is announced before any data, so the writes that follow must add up to exactly that
// many bytes.
int ssh_scp_push_file64(ssh_scp scp, const char* filename, uint64_t size, int perms)
{
    return ssh().loaded ? ssh().scpPushFile64(scp, filename, size, perms) : SSH_ERROR;
}

int ssh_scp_write(ssh_scp scp, const void* buffer, size_t len)
{
    return ssh().loaded ? ssh().scpWrite(scp, buffer, len) : SSH_ERROR;
}

int ssh_scp_close(ssh_scp scp)
{
    return ssh().loaded ? ssh().scpClose(scp) : SSH_ERROR;
}

void ssh_scp_free(ssh_scp scp)
{
    if (ssh().loaded)
        ssh().scpFree(scp);
}

} // extern "C"

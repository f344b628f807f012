#pragma once
// Ends this process on the spot at its next unlink (or rename), as a stop
// between two steps of a file operation would: nothing after it runs. False
// where the filter cannot be set (the test then says so and skips).
#include <cstddef>
#include <initializer_list>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <vector>

namespace qorv::test {

// Ends this process at its next call of any of `calls` (system call numbers).
inline bool killAtCalls(std::initializer_list<unsigned> calls)
{
#if defined(__x86_64__)
    std::vector<sock_filter> filter{
        sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    // Each match jumps past the matches after it and the allow, to the kill.
    auto past = static_cast<unsigned char>(calls.size());
    for (const unsigned call : calls)
        filter.push_back(sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, past--, 0));
    filter.push_back(sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

inline bool killAtUnlink()
{
#if defined(__x86_64__) && defined(__NR_unlink)
    return killAtCalls({__NR_unlink, __NR_unlinkat});
#else
    return false;
#endif
}

// A file written beside its target and not yet put in its place stays as
// the stop left it.
inline bool killAtRename()
{
#if defined(__x86_64__) && defined(__NR_rename)
    return killAtCalls({__NR_rename, __NR_renameat, __NR_renameat2});
#else
    return false;
#endif
}

} // namespace qorv::test

// Libraries opened on first use: a library that is missing, or lacks one of
// the functions asked for, leaves its table unbound (every call then fails
// as the library itself fails) and says why, naming the library and what is
// missing; a complete one is bound and called through.
#include "base/OnDemandLibrary.h"

#include <gtest/gtest.h>

namespace qorv::test {
namespace {

struct Missing {
    const char* (*version)() = nullptr;
    bool loaded = false;
};

struct Incomplete {
    const char* (*version)() = nullptr;
    void (*nothing)() = nullptr;
    bool loaded = false;
};

struct Complete {
    const char* (*version)() = nullptr;
    bool loaded = false;
};

TEST(OnDemandLibrary, AMissingLibraryLeavesTheTableUnboundAndSaysWhy)
{
    const char* soname = "libqorv-not-installed.so.1";
    const Missing& t = onDemandTable<Missing>(soname,
                                              [](LibraryBinder& bind, Missing& f) { bind("zlibVersion", f.version); });
    EXPECT_FALSE(t.loaded);
    EXPECT_EQ(t.version, nullptr);
    const QString why = onDemandFailure(soname);
    EXPECT_TRUE(why.startsWith(QStringLiteral("libqorv-not-installed.so.1 could not be loaded: ")))
        << why.toStdString();
    // Asked again, it stays as it was.
    EXPECT_FALSE(onDemandTable<Missing>(soname, [](LibraryBinder&, Missing&) {}).loaded);
}

TEST(OnDemandLibrary, AMissingFunctionLeavesTheWholeTableUnboundAndNamesIt)
{
    const char* soname = "libz.so.1";
    const Incomplete& t = onDemandTable<Incomplete>(soname, [](LibraryBinder& bind, Incomplete& f) {
        bind("zlibVersion", f.version);
        bind("qorvNoSuchFunction", f.nothing);
    });
    EXPECT_FALSE(t.loaded);
    EXPECT_EQ(t.version, nullptr);
    EXPECT_EQ(onDemandFailure(soname), QStringLiteral("libz.so.1 could not be loaded: qorvNoSuchFunction is missing"));
}

TEST(OnDemandLibrary, ACompleteLibraryIsBoundAndCalledThrough)
{
    const char* soname = "libz.so.1";
    const Complete& t = onDemandTable<Complete>(
        soname, [](LibraryBinder& bind, Complete& f) { bind("zlibVersion", f.version); });
    ASSERT_TRUE(t.loaded);
    ASSERT_NE(t.version, nullptr);
    EXPECT_STRNE(t.version(), "");
}

} // namespace
} // namespace qorv::test

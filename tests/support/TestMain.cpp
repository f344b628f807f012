/*
 * Runs the Google Test suite inside a QCoreApplication, which supplies the event loop.
 */
#include "support/FreshHome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const qorv::test::FreshHome home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

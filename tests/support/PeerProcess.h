#pragma once
// A second real program for the tests of what two programs do to one
// folder or file: the test program runs itself again with one test of its
// own selected and a role, and arguments, in its environment. That test
// does nothing in a plain run. A peer that is to stay up says "ready" on
// its output and then waits for a line on its input (or its end), so the
// test decides when it ends without any timing.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

namespace qorv::test {

inline constexpr char PeerRoleVariable[] = "QORV_TEST_PEER_ROLE";
inline constexpr char PeerArgumentsVariable[] = "QORV_TEST_PEER_ARGS";

// The role this program runs as; empty in a plain test run.
inline QString peerRole()
{
    return qEnvironmentVariable(PeerRoleVariable);
}

inline QStringList peerArguments()
{
    return qEnvironmentVariable(PeerArgumentsVariable).split(QChar(0x1f));
}

// Starts this test program again running only `test` ("Suite.Name") as
// `role` with `arguments`.
inline void startPeer(QProcess& p, const QString& test, const QString& role, const QStringList& arguments = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(PeerRoleVariable), role);
    env.insert(QString::fromLatin1(PeerArgumentsVariable), arguments.join(QChar(0x1f)));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
}

// Runs the peer to its end: true when it ended well; its output in `output`.
inline bool runPeer(const QString& test, const QString& role, const QStringList& arguments = {},
                    QString* output = nullptr)
{
    QProcess p;
    startPeer(p, test, role, arguments);
    p.closeWriteChannel();
    const bool ended = p.waitForStarted(-1) && p.waitForFinished(-1);
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Waits until the started peer said "ready"; false when it ended first.
inline bool waitPeerReady(QProcess& p)
{
    if (!p.waitForStarted(-1))
        return false;
    QByteArray said;
    while (!said.contains("ready\n")) {
        if (!p.waitForReadyRead(-1))
            return false;
        said += p.readAllStandardOutput();
    }
    return true;
}

// The peer's side: says it is ready and waits until told to go on.
inline void peerReadyThenWait()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

// Tells a waiting peer to go on, now (not when this program next waits on
// that peer), so that two peers told one after the other run together.
inline void releasePeer(QProcess& p)
{
    p.write("go\n");
    p.waitForBytesWritten(-1);
    p.closeWriteChannel();
}

// Tells a waiting peer to go on and waits for its end: true when it ended well.
inline bool finishPeer(QProcess& p)
{
    releasePeer(p);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace qorv::test

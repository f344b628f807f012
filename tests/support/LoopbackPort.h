#pragma once
// A loopback port that nothing listens on, for tests of "no answer": the
// system hands out a free port, which is closed again at once.
#include <QHostAddress>
#include <QTcpServer>

namespace qorv::test {

inline quint16 closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace qorv::test

/*
 * Runs work on a DeviceThread and checks that its messages are shown on the calling thread, with
 * the answer to a question handed back to the work. run() returns only once the work is over, but
 * must serve those messages meanwhile, or the work would wait for ever on its question.
 */
#include "machine/DeviceThread.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qorv {
namespace {

// Stands in for the screen and notes the calling thread beside each text. The lists have no lock,
// which holds only while messages arrive on the test's own thread.
class DeviceThreadMessages : public DeviceMessages {
public:
    void error(const QString& t) override { record(t); }
    void aviso(const QString& t) override { record(t); }
    bool confirmar(const QString& t) override
    {
        record(t);
        return true;
    }
    void record(const QString& t)
    {
        textos << t;
        hilos << QThread::currentThread();
    }
    QStringList textos;
    QList<QThread*> hilos;
};

TEST(DeviceThreadTest, WorkRunsOffTheScreenAndMessagesComeBackToIt)
{
    DeviceThread hilo;
    DeviceThreadMessages pantalla;
    DeviceMessagesOnScreen mensajes(pantalla, hilo);
    QThread* trabajo = nullptr;
    bool si = false;
    QStringList posted;
    hilo.run([&] {
        trabajo = QThread::currentThread();
        mensajes.error(QStringLiteral("E"));
        si = mensajes.confirmar(QStringLiteral("Q"));
        hilo.post([&posted] { posted << QStringLiteral("P"); });
    });
    EXPECT_EQ(trabajo, hilo.thread());
    EXPECT_TRUE(si);
    EXPECT_EQ(pantalla.textos, (QStringList{QStringLiteral("E"), QStringLiteral("Q")}));
    EXPECT_EQ(pantalla.hilos, (QList<QThread*>{QThread::currentThread(), QThread::currentThread()}));
    // What the work posted is on the screen when run() returns.
    EXPECT_EQ(posted, QStringList{QStringLiteral("P")});
    EXPECT_FALSE(hilo.busy());

    // A failure inside the work reaches the caller.
    EXPECT_THROW(hilo.run([] { throw std::runtime_error("port lost"); }), std::runtime_error);
    // The busy state must be cleared on the failure path too.
    EXPECT_FALSE(hilo.busy());
}

} // namespace
} // namespace qorv

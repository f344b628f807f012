#pragma once
// A simulated blister-reminder device (Tomalert) on a pseudo-terminal: it
// answers the greeting, the number reads and writes, the take dump, a
// programme (one acknowledgement per value) and the demo query, and records
// what the program sent. Scriptable: silence, another greeting, a late 06,
// a dump in pieces, a device that stops acknowledging.
#include "support/FakeSerialDevice.h"

#include <QStringList>

#include <chrono>
#include <memory>
#include <thread>

namespace qorv::test {

// One take block of a dump, as the device writes it.
struct FakeTomalertToma {
    QString hora = QStringLiteral("22/3/9 8:00:00"); // alarm
    QString respuesta = QStringLiteral("22/3/9 8:01:00"); // answer
    QString tratado = QStringLiteral("01"); // "0 ": cell not in use
};

// The device's text for 28 takes with `tomas` (missing ones: no alarm,
// unanswered, not in use) and the summary; ends with "|" and a carriage
// return.
inline QByteArray FakeTomalertVolcado(const QList<FakeTomalertToma>& tomas,
                                      const QString& inicio = QStringLiteral("22/03/07"))
{
    QString s;
    for (int i = 0; i < 28; ++i) {
        const FakeTomalertToma t = i < tomas.size() ? tomas.at(i)
                                                    : FakeTomalertToma{QString(), QString(), QStringLiteral("0 ")};
        s += QStringLiteral("Toma: %1\r%2\rTomaAuxiliar00\rResultado:001\r%3\rTratado:%4\r")
                 .arg(i)
                 .arg(t.hora, t.respuesta, t.tratado);
    }
    s += QStringLiteral("Repeticiones Beep: 40\rIntervalo: 56\rRepeticiones totales: 30\rInicio:  ") + inicio
        + QStringLiteral("\r|\r");
    return s.toLatin1();
}

struct FakeTomalertConfig {
    int saludo = 0x05; // first byte after the greeting; -1: silent
    QByteArray tras05 = QByteArray("\x00\x06", 2); // bytes after the program's 05
    int retardoSaludoMs = 150; // the device answers after the program's pause
    QByteArray nBlister = "0000000012";
    QByteArray nPaciente = "0000000007";
    QByteArray volcado = FakeTomalertVolcado({});
    int trozo = 0; // >0: the dump in pieces of this size
    int acusesAntesDeCallar = -1; // >=0: stops acknowledging a programme after so many
    char demo = 0;
};

class FakeTomalert {
public:
    using Config = FakeTomalertConfig;

    FakeTomalert()
        : FakeTomalert(Config())
    {
    }
    explicit FakeTomalert(Config c)
        : m_cfg(std::make_shared<Config>(std::move(c)))
    {
        dev.setScript([st = std::make_shared<Estado>(), cfg = m_cfg](quint8 b, FakeSerialDevice& d) {
            if (st->crudos > 0) {
                --st->crudos;
                if (st->modo == Modo::Numero && st->crudos == 0)
                    d.send("K");
                if (st->modo == Modo::Programa) {
                    ++st->recibidos;
                    // 196 row bytes each acknowledged, three two-digit values
                    // acknowledged after their second byte, first cell, year
                    // and month acknowledged, day not.
                    const int n = st->recibidos;
                    bool acuse = n <= 196 || (n <= 202 && (n - 196) % 2 == 0) || (n >= 203 && n <= 205);
                    if (acuse && cfg->acusesAntesDeCallar >= 0 && st->acuses >= cfg->acusesAntesDeCallar)
                        acuse = false;
                    if (acuse) {
                        ++st->acuses;
                        d.send("A");
                    }
                }
                return;
            }
            switch (b) {
            case 0x11:
                st->saludado = true;
                if (cfg->saludo >= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(cfg->retardoSaludoMs));
                    d.send(QByteArray(1, char(cfg->saludo)));
                }
                break;
            case 0x05:
                if (st->saludado) {
                    st->saludado = false;
                    d.send(cfg->tras05);
                }
                break;
            case 0x0D:
                d.send(cfg->nBlister);
                break;
            case 0x0F:
                d.send(cfg->nPaciente);
                break;
            case 0x0C:
            case 0x0E:
                d.send("K");
                st->modo = Modo::Numero;
                st->crudos = 10;
                break;
            case 0x0B:
                st->modo = Modo::Reloj;
                st->crudos = 6;
                break;
            case 0x10:
                d.send("K");
                st->modo = Modo::Programa;
                st->crudos = 206;
                st->recibidos = 0;
                break;
            case 0x03:
                if (cfg->trozo > 0) {
                    for (int i = 0; i < cfg->volcado.size(); i += cfg->trozo) {
                        d.send(cfg->volcado.mid(i, cfg->trozo));
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                } else {
                    d.send(cfg->volcado);
                }
                break;
            case 0x14:
                d.send(QByteArray(1, cfg->demo));
                break;
            default:
                break;
            }
        });
    }

    Config& config() { return *m_cfg; }
    FakeSerialDevice dev;

private:
    enum class Modo { Ninguno, Numero, Reloj, Programa };
    struct Estado {
        bool saludado = false;
        Modo modo = Modo::Ninguno;
        int crudos = 0;
        int recibidos = 0;
        int acuses = 0;
    };
    std::shared_ptr<Config> m_cfg;
};

} // namespace qorv::test

/*
 * Checks how a session turns the semicolon-separated cell strings of a load into the 28 takes
 * handed to the device driver. The fake store and message sink replace the database and the
 * dialogs. The test fills s.datos, calls VerAlarmas and then reads the outcome from the driver and
 * from the session's own fields. A session without takes must return false and tell the user why.
 */
#include "machine/Kavelto.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

class KaveltoNoStore : public KaveltoStore {
public:
    QString nombrePaciente(int) override { return QStringLiteral("ANA"); }
    AdherenciaGuardada guardarLectura(int, int, const QString&) override { return AdherenciaGuardada::SinCarga; }
};

class KaveltoSaid : public DeviceMessages {
public:
    void error(const QString& t) override { textos << t; }
    void aviso(const QString& t) override { textos << t; }
    // Questions are recorded like errors and notices, so an unexpected one also breaks the check
    // for empty textos; the answer is no.
    bool confirmar(const QString& t) override
    {
        textos << t;
        return false;
    }
    QStringList textos;
};

// The take table of a load from Wednesday 13/3/2024, as it is sent to the
// device.
TEST(KaveltoSessionTest, TakeTableOfTheCurrentLoad)
{
    struct Case {
        const char* name;
        // A cell's index is day * 4 + take, with Monday as day 0 and breakfast as take 0:
        // Wednesday breakfast is 2 * 4 + 0 = 8.
        int celdaDesayunoMiercoles; // use of cell 8
        QString horas;
        int primera;
        // Monday's breakfast takes the first field of horas, or 08:00 when horas is empty.
        QTime horaLunes;
    };
    const std::vector<Case> cases = {
        {"Wednesday breakfast in use", 1, QStringLiteral("07:30|13:00|20:00|23:00"), 8, QTime(7, 30)},
        {"Wednesday breakfast empty", 0, QStringLiteral("07:30|13:00|20:00|23:00"), 0, QTime(7, 30)},
        {"no take times", 1, QString(), 8, QTime(8, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTomalert drv;
        KaveltoNoStore store;
        KaveltoSaid said;
        KaveltoSession s(drv, store, said);
        QStringList uso(28, QStringLiteral("0"));
        uso[0] = QStringLiteral("1"); // Monday breakfast
        uso[8] = QString::number(c.celdaDesayunoMiercoles); // Wednesday breakfast
        uso[10] = QStringLiteral("1"); // Wednesday dinner
        QStringList aux(28, QStringLiteral("0"));
        aux[10] = QStringLiteral("1");
        s.datos.idPaciente = 3;
        s.datos.idBlister = QStringLiteral("21");
        s.datos.strAvisos = uso.join(u';') + u';';
        s.datos.strAvisosAux = aux.join(u';') + u';';
        s.datos.finiBlister = QDate(2024, 3, 13);
        s.datos.horasTomas = c.horas;
        ASSERT_TRUE(s.VerAlarmas());
        // The size is asserted, not just expected, because the checks below index the list up to
        // 10.
        ASSERT_EQ(drv.CDSTomas.size(), 28);
        EXPECT_EQ(drv.Primer_Alveolo, c.primera);
        EXPECT_EQ(drv.PrimerDia, QDate(2024, 3, 13));
        // Monday falls on the next week's Monday, 18/3.
        EXPECT_EQ(drv.CDSTomas[0].HoraTomaD, QDateTime(QDate(2024, 3, 18), c.horaLunes));
        // Cells without medication are still sent, without alarm time.
        EXPECT_FALSE(drv.CDSTomas[1].HoraTomaD.isValid());
        EXPECT_EQ(drv.CDSTomas[1].TomaAuxiliar, QStringLiteral("0"));
        EXPECT_EQ(drv.CDSTomas[10].TomaAuxiliar, QStringLiteral("1"));
        // Wednesday is the day the load starts, so its takes stay on 13/3, while Monday has
        // already passed that week and moves on.
        EXPECT_EQ(drv.CDSTomas[10].HoraTomaD.date(), QDate(2024, 3, 13));
        EXPECT_EQ(s.EdtPaciente, QStringLiteral("3"));
        EXPECT_EQ(s.EdtBlister, QStringLiteral("21"));
        EXPECT_EQ(s.lPaciente, QStringLiteral("ANA"));
        EXPECT_TRUE(said.textos.isEmpty());
    }
    TTomalert drv;
    KaveltoNoStore store;
    KaveltoSaid said;
    KaveltoSession s(drv, store, said);
    // Nothing was put in datos, so there is no take to program and the refusal gives exactly one
    // message.
    EXPECT_FALSE(s.VerAlarmas());
    EXPECT_EQ(said.textos, QStringList{QStringLiteral("NO HAY TOMAS EN EL BLISTER PARA SER PROGRAMADAS")});
}

} // namespace
} // namespace qorv

/*
 * Gives the tests a logged-in user, four medications and helpers that insert rows with sensible
 * defaults. The order matters: paciente comes first because it selects the patient the save works
 * for and returns the id that lineaSpd and stock need. Then dosis fills the load and guardar saves
 * it using the settings and the notice held by the fixture, so a test changes those before calling
 * it.
 */
#pragma once
// Shared set-up of the load saving, reading and deletion tests: a patient
// with treatment lines and stock in a database built from the real schema,
// doses built as the planner builds them, and a dump of every table a save
// or a deletion touches.
#include "base/db/Database.h"
#include "data/LoadSave.h"
#include "data/LoadSaveSettings.h"
#include "data/Signature.h"
#include "machine/Recarga.h"
#include "support/data/DataFixture.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

namespace qorv::test {

// Cloud posting is off and no signature is requested unless a test asks for them, so a plain save
// needs just a patient and some doses.
class LoadSaveTest : public DataModuleTest {
protected:
    void SetUp() override
    {
        // Has to run first, as the user and medications below go into the database it prepares.
        DataModuleTest::SetUp();
        addUser(QStringLiteral("Ana Perez"), QStringLiteral("ana"), 1);
        // The save stores the current user's id in the header, so someone must be logged in.
        ASSERT_TRUE(dm->Usuario_CheckLogin(QStringLiteral("ana"), QStringLiteral("x")));
        addMedication(100, QStringLiteral("ENALAPRIL"), QStringLiteral("20 MG 28 COMP"), {{QStringLiteral("SPD"), 1}});
        addMedication(200, QStringLiteral("SINTROM"), QStringLiteral("4 MG 20 COMP"), {{QStringLiteral("SPD"), 1}});
        // The one medication that does not go into a blister; tests use it for doses whose amount
        // is not in the cells.
        addMedication(300, QStringLiteral("VENTOLIN"), QStringLiteral("INHALADOR"), {{QStringLiteral("SPD"), 0}});
        addMedication(400, QStringLiteral("OMEPRAZOL"), QStringLiteral("20 MG 28 CAPS"), {{QStringLiteral("SPD"), 1}});
        ajustes.webActiva = false;
    }

    // Entries in more replace the defaults when the key is spelt exactly the same. The stored load
    // number of 4 makes the first saved load number 5.
    int paciente(const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("refPaciente"), QStringLiteral("P-17")},
                      {QStringLiteral("NumeroUltimaCargaRealizada"), 4},
                      {QStringLiteral("MedicoNombre"), QStringLiteral("Dr. Gil")},
                      {QStringLiteral("MedicoTelefono"), QStringLiteral("912345678")},
                      {QStringLiteral("LEntrega"), 1},
                      {QStringLiteral("DEntrega"), 3}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        const int id = addPatient(QStringLiteral("Maria Lopez"), v);
        // Selecting the new patient is part of the helper's job: after a second call, saves go to
        // the second patient.
        EXPECT_TRUE(dm->Paciente_SelByID(QString::number(id)));
        return id;
    }

    // Starts on 1 January 2024, ahead of the loads in these tests. The quantity is in tablets, and
    // the returned id is what a dose needs in idSPD for the save to lower this counter.
    int lineaSpd(int pac, int med, double cantidad, const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("idPaciente"), pac},
                      {QStringLiteral("idMedicamento"), med},
                      {QStringLiteral("Cantidad"), cantidad},
                      {QStringLiteral("Inicio"), QDate(2024, 1, 1)},
                      {QStringLiteral("Dosis"), QStringLiteral("1-0-1-0:1")},
                      {QStringLiteral("IactTrat"), 1}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return int(insert(QStringLiteral("SPD"), v));
    }

    // Returns the id of the row, which stops existing once the lot is used up.
    int stock(int pac, int med, double cantidad, const QString& lote, const QDate& cad, const QVariantMap& more = {})
    {
        QVariantMap v{{QStringLiteral("idPaciente"), pac},
                      {QStringLiteral("idMedicamento"), med},
                      {QStringLiteral("CantidadRestante"), cantidad},
                      {QStringLiteral("Lote"), lote},
                      {QStringLiteral("Caducidad"), cad}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            v.insert(it.key(), it.value());
        return int(insert(QStringLiteral("Inventario"), v));
    }

    // 28 cells: `porDia` pills at breakfast (and, with `cena`, at dinner) every day.
    static QString celdas(int porDia, bool cena = false, int dias = 7)
    {
        QString s;
        // Cells run day by day with four takes each, so breakfast of day d is cell 4 * d and
        // dinner two further on. For example, celdas(2, false, 5) puts 2 into cells 0, 4, 8, 12
        // and 16, ten in all.
        for (int d = 0; d < 7; ++d)
            for (int t = 0; t < 4; ++t)
                s += QString::number(d < dias && (t == 0 || (cena && t == 2)) ? porDia : 0) + u';';
        return s;
    }

    static TDosisPtr dosis(TRecarga& r, int med, int idSpd, const QString& cells, Fraction porcion = Fraction::whole(),
                           bool spd = true, const QString& nombre = {})
    {
        TDosis d;
        d.idMedicamento = med;
        d.idSPD = idSpd;
        d.SPD = spd;
        // The cells are set both parsed and as text, and the two have to agree.
        d.LoadDosisFromString(cells);
        d.strDosis = cells;
        d.Porcion = porcion;
        // A portion other than a whole puts its prefix before the name; a whole tablet of
        // medication 100 is plain MED 100.
        d.ProductName = nombre.isEmpty()
            ? porcion.prefix() + (porcion.prefix().isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("MED ")
                + QString::number(med)
            : nombre;
        d.Descripcion_c = QStringLiteral("COM BLANCA");
        d.Posologia = QStringLiteral("1-0-1-0");
        // Stands for no lot assigned, which leaves the choice of stock to the save.
        d.Lote = QStringLiteral("*****");
        // Returns the dose now held by the load, so a test can still change its fields before
        // saving.
        return r.Add(std::move(d));
    }

    // Saves through RecargaSave with the fixture's settings; fails the test
    // when the save is refused unless the caller looks at the error.
    int guardar(TRecarga& r, const QDate& inicio = QDate(2024, 3, 4), QString* error = nullptr,
                const std::function<void(const QString&)>& paso = {}, bool grupo = false,
                SignatureRequest* firma = nullptr)
    {
        LoadSaveOptions o;
        o.firma = firma;
        // Passed by address, so the save sees the settings as they are at the time of the call.
        o.ajustes = &ajustes;
        o.antesDePaso = paso;
        o.avisoNube = avisoNube;
        QString e;
        // Six days after the start makes a load of seven days, matching the 28 cells.
        const int id = RecargaSave(*dm, r, inicio, inicio.addDays(6), grupo, &e, o);
        if (error)
            *error = e;
        else
            EXPECT_GT(id, 0) << e.toStdString();
        return id;
    }

    // The background posting's notice, handed to every save.
    std::function<void()> avisoNube;

    QVariant valor(const QString& sql, const QVariantMap& p = {}) { return dm->fgleerdato(sql, p); }

    // Every row of the tables a load touches, as text, to compare before
    // and after an operation that must leave nothing behind.
    QString volcado()
    {
        QString out;
        // A table that the save starts writing to must be added here, or leftovers in it would go
        // unnoticed.
        for (const char* t : {"Paciente", "Recarga", "RecargaLinea", "RecargaFirmas", "RecargaTomasRetornadas",
                              "RecargaSync", "Inventario", "SPD", "LOPD_Auditoria"}) {
            // Sorting by the first column gives both dumps the same row order, so they differ only
            // when the data does.
            QSqlQuery q = runQuery(dm->mainDb(),
                                   QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1").arg(QLatin1String(t)));
            out += QLatin1String(t) + QStringLiteral(":\n");
            while (q.next()) {
                for (int i = 0; i < q.record().count(); ++i)
                    out += q.value(i).toString() + u'|';
                out += u'\n';
            }
        }
        return out;
    }

    // Meant for rows that still exist; tests that expect a lot to be gone count the rows instead.
    double cantidadStock(int id)
    {
        return valor(QStringLiteral("SELECT CantidadRestante FROM Inventario WHERE idInventario = :i"),
                     {{QStringLiteral("i"), id}})
            .toDouble();
    }

    LoadSettings ajustes;
};

} // namespace qorv::test

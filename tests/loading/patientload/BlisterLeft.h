#pragma once
// A blister a load screen of this workstation left closed by its machine
// and not stored, as a desk killed before its store leaves it: the
// patient's next week planned, its blister sent and closed, and the run let
// go with the blister's note on disk.
#include "support/ModalHooks.h"

#include "data/LotsUsed.h"
#include "loading/patient/PatientLoad.h"
#include "loading/patient/PatientLoadRun.h"

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace qorv::test {

// The week it was for, planned as the screen plans it; invalid when it could
// not be left (the failure said).
inline QDate leaveClosedBlister(TDM* dm, int pac, const QString& ref, const QString& nombre, const QString& weekKey)
{
    PatientLoadController planner(dm, nullptr);
    planner.setIdPaciCode(QString::number(pac));
    planner.FormShow();
    const QDate week = planner.FCarga();
    MemTable lots;
    CreatePastillasUsadasCDS(lots);
    PatientLoadRun stopped;
    stopped.setWeekKey(weekKey);
    stopped.capture(planner.recarga(), pac, ref, nombre, week, week.addDays(6), 1, 1, lots);
    const bool closed = stopped.startGoesOut() && stopped.ordersOut() && stopped.machineClosed();
    EXPECT_TRUE(closed) << stopped.noteError().toStdString();
    return closed ? week : QDate();
}

// The pharmacist answers the question about that blister with `button`
// ("BtLleno", "BtMasTarde", ...): `asked` gets the question's text, `told`
// what the box after a store says (that box closed here), and `answered` is
// set once the answer is through.
inline void answerBlisterLeft(const QString& button, QString& asked, bool& answered, QString* told = nullptr)
{
    const bool stores = button == QLatin1String("BtLleno");
    whenModalNamed(QStringLiteral("DlgBlisterDejado"), [button, stores, &asked, &answered, told](QWidget* dlg) {
        if (auto* text = dlg->findChild<QLabel*>(QStringLiteral("Text")))
            asked = text->text();
        if (stores) {
            // What was stored is said.
            whenModal([&answered, told](QWidget* box) {
                if (told)
                    for (auto* label : box->findChildren<QLabel*>())
                        *told += label->text();
                qobject_cast<QDialog*>(box)->reject();
                answered = true;
            });
        } else {
            answered = true;
        }
        auto* pressed = dlg->findChild<QPushButton*>(button);
        ASSERT_TRUE(pressed);
        pressed->click();
    });
}

// A row of CargaEnCurso: the patient's week from `week` held at `puesto` by
// `usuario` under `clave` since now, every take; `more` adds or replaces
// columns (the holding program's mark, a console's file).
inline QVariantMap weekHeld(int pac, const QDate& week, const QString& puesto, const QString& usuario,
                            const QString& clave, const QVariantMap& more = {})
{
    QVariantMap row{{QStringLiteral("IDPaciente"), pac},
                    {QStringLiteral("FechaInicio"), week},
                    {QStringLiteral("FechaFin"), week.addDays(6)},
                    {QStringLiteral("Toma"), 0},
                    {QStringLiteral("Puesto"), puesto},
                    {QStringLiteral("Usuario"), usuario},
                    {QStringLiteral("FechaComienzo"), QDateTime::currentDateTime()},
                    {QStringLiteral("Clave"), clave}};
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

} // namespace qorv::test

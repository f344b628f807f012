#include "patients/PackIntake.h"

#include "data/AccessRights.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "catalogue/MedicationStore.h"
#include "catalogue/PatientStockRows.h"
#include "catalogue/PickerRules.h"
#include "data/CatalogueCodes.h"
#include "data/DataModule.h"
#include "data/PatientRemoved.h"
#include "patients/TreatmentLineEditor.h"
#include "rules/MedicationGroups.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

namespace qorv {

namespace {

QString msg(const char* key, const char* def)
{
    return Lng(QLatin1String(key), QString::fromUtf8(def));
}

int toId(const QString& s)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : 0;
}

bool sameGroup(const QString& a, const QString& b)
{
    CatalogueCodes codes;
    GroupRules r;
    r.catalogo = &codes;
    r.edicionCompleta = EsEjecutablePrincipal();
    r.grupoDeGrupos = Preferences && Preferences->IGrupoHomogeneo == 1;
    return MismoGrupoMedicamento(a, b, r);
}

} // namespace

PackIntakeResult SustituirMedicamentoHomogeneo(TDM& dm, const PackIntakeHooks& hooks, int idPaciente,
                                               const QString& code, bool allowNewTreatment, bool addToStock,
                                               const QDate& hoy)
{
    PackIntakeResult out;
    out.addToStock = addToStock;
    const auto error = [&hooks](const QString& t) {
        if (hooks.error)
            hooks.error(t);
    };
    const auto warning = [&hooks](const QString& t) {
        if (hooks.warning)
            hooks.warning(t);
    };

    // 1. The picker.
    const QString remembered = code.trimmed();
    const PickedPack pack = hooks.pick ? hooks.pick(addToStock, remembered) : PickedPack();

    // 3. Left without a choice: nothing more is asked (the group test of a
    // pack that was never picked would only repeat the refusal).
    if (!pack.accepted)
        return out;

    // 2. Without new treatments the pack must stand in for the expected one.
    if (!allowNewTreatment) {
        const QString expected = remembered.isEmpty() ? pack.realCode : remembered;
        if (!sameGroup(expected, pack.realCode)) {
            error(msg("ERR_MEDICAMENTO_NO_HOMOGENEO", "EL MEDICAMENTO NO ES DEL MISMO GRUPO HOMOGENEO"));
            return out;
        }
    }

    QString settled = pack.code;
    int packCode = toId(pack.realCode);
    if (packCode == 0)
        packCode = toId(pack.code);

    // 4. Profile 2 only takes in packs of medications already treated.
    if (!Puede(dm, Derecho::ModificarStock)) {
        const QVariant line = dm.fgleerdato(
            QStringLiteral("SELECT id FROM SPD WHERE idPaciente = :p AND idMedicamento = :m"),
            {{QStringLiteral("p"), idPaciente}, {QStringLiteral("m"), toId(settled)}});
        if (line.isNull()) {
            warning(msg("WRN_CAMBIO_TRATAMIENTO", "NO TIENES PERMISO PARA MODIFICAR TRATAMIENTO"));
            return out;
        }
    }

    // 5. A treatment of another medication of the pack's group.
    MedicationStore store;
    const std::optional<MedicationRecord> packMed = store.find(packCode);
    if (!packMed) {
        error(msg("ERR_MEDICAMENTO_INEXISTENTE", "MEDICAMENTO INEXITENTE"));
        return out;
    }
    const int iGrupo = Preferences ? Preferences->IGrupoHomogeneo : 0;
    const int covering = ComprobarTratamientosMedicamento(dm, idPaciente, packCode, packMed->IdMedAgru, iGrupo, hoy);
    const std::optional<MedicationRecord> coveringMed = covering != packCode ? store.find(covering) : std::nullopt;
    if (coveringMed) {
        if (coveringMed->principioActivo()) {
            settled = QString::number(covering);
        } else {
            HomogeneousQuestion q;
            q.caption = msg("STR_EXISTE_GRUPO",
                            "Existe tratamiento del mismo grupo homogeneo del medicamento introducido");
            q.idMedicamentoTra = covering;
            q.descMedicamentoTra = coveringMed->displayText();
            q.idMedicamentoInt = packCode;
            q.descMedicamentoInt = packMed->displayText();
            q.idPaciente = idPaciente;
            const HomogeneousAnswer a = hooks.homogeneous ? hooks.homogeneous(q) : HomogeneousAnswer();
            if (!a.ok)
                out.addToStock = false;
            settled = QString::number(a.accion == 0 ? covering : packCode);
        }
    }

    // 6. A medication whose data are not complete is completed first.
    std::optional<MedicationRecord> med = packMed;
    if (!med->Definido) {
        warning(msg("WRN_MEDICAMENTO_PENDIENTE_COMPLETAR", "TIENE PENDIENTE DE COMPLETAR LOS DATOS DEL MEDICAMENTO"));
        if (!hooks.editMedication || !hooks.editMedication(packCode))
            return out;
        med = store.find(packCode);
        if (!med)
            return out;
        warning(msg("WRN_MEDICAMENTOS_COMPLETOS", "LOS DATOS DEL MEDICAMENTO ESTAN COMPLETOS"));
    }

    // 7. The units of one box.
    double unidades = med->Unidades.value_or(0);
    if (!med->SPD && unidades == 0)
        unidades = 1;
    // Where no stock is kept (the country keeps none) the row records the
    // pack, its lot and expiry, which the line and its blisters carry: no
    // box size is asked for, as the editor stores none there.
    const bool guardaStock = !Preferences || Preferences->iGestionarInventario;
    if (out.addToStock && unidades <= 0 && guardaStock) {
        // A stock row of no units would hide the pack: the box size is
        // missing, so no row is written (the line may still be made).
        error(msg("ERR_MEDICAMENTO_SIN_UNIDADES", "EL MEDICAMENTO NO TIENE UNIDADES POR CAJA") + QStringLiteral(": ")
              + QString::number(packCode) + u' ' + med->displayText());
        out.addToStock = false;
    }

    // 8. A new line when none covers the next load.
    const int settledId = toId(settled);
    if (allowNewTreatment && !HayTratamientoVigente(dm, idPaciente, settledId, hooks.askNewTreatment, hoy)) {
        TreatmentLineEditor e;
        const std::optional<MedicationRecord> lineMed = store.find(settledId);
        e.isSPD = e.isSPD_ori = lineMed ? lineMed->SPD : med->SPD;
        e.CodigoMedicamento = settled;
        e.NombreMedicamento = lineMed ? lineMed->Medicamento : med->Medicamento;
        e.LoteMedicamento = pack.lot;
        e.Caducidad = pack.expiry;
        e.Cantidad = QString::number(unidades);
        e.NombreMedico = dm.fgleerdato(QStringLiteral("SELECT MedicoNombre FROM Paciente WHERE idPaciente = :p"),
                                       {{QStringLiteral("p"), idPaciente}})
                             .toString();
        e.idpacienteTra = QString::number(idPaciente);
        e.Iacttrat = 1;
        e.Iacttrat_ori = 0;
        e.iToma5 = e.itoma5_ori = false;
        e.iCargaManual = e.ICargaManual_Ori = false;
        e.FechaInicioTratamiento = hoy.toString(QStringLiteral("dd/MM/yyyy"));
        if (!hooks.editNewLine || !hooks.editNewLine(e))
            return out;
    }

    // 9. The stock row with the line's stock summary.
    if (out.addToStock) {
        NewStockRow row;
        row.idPaciente = idPaciente;
        row.idMedicamento = allowNewTreatment || remembered.isEmpty() ? settledId : toId(remembered);
        row.idMedicamentoReal = packCode;
        row.lote = pack.lot;
        row.serie = pack.serial;
        row.caducidad = LeerFechaCorta(pack.expiry);
        row.cantidad = unidades;
        try {
            out.idInventario = AnadirFilaInventario(dm, row, [&dm, &row, guardaStock](const QVariantMap& stored) {
                // With no stock kept, a pack's record is the pack the
                // blisters are filled from: the one taken in now replaces
                // the earlier ones of the medicine, which nothing uses up,
                // so that an old pack's lot or expiry never stays the line's.
                if (!guardaStock)
                    runQuery(dm.mainDb(),
                             QStringLiteral("DELETE FROM Inventario WHERE idPaciente = :p AND idMedicamento = :m "
                                            "AND CantidadRestante = 0 AND idInventario <> :i"),
                             {{QStringLiteral("p"), row.idPaciente},
                              {QStringLiteral("m"), row.idMedicamento},
                              {QStringLiteral("i"), stored.value(QStringLiteral("idInventario"))}});
                RecalcularStockSPD(dm, row.idPaciente, row.idMedicamento);
            });
            if (out.idInventario == 0) {
                error(TextoPacienteEliminado(idPaciente));
                return out;
            }
        } catch (const DatabaseError& e) {
            LogWrite(QStringLiteral(": ERROR: INVENTARIO: ") + e.text());
            return out;
        }
    }

    // 10.
    out.ok = true;
    out.code = settled;
    return out;
}

} // namespace qorv

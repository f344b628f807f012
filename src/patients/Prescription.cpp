/*
 * Validates a prescription field by field, then stores it and its access-log row. The checks stop
 * at the first fault, so with neither a code nor a date the user hears about the code alone. The
 * medication's row is fetched during the checks, before the transaction opens, and the price
 * stored comes from that earlier read.
 */
#include "patients/Prescription.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "base/db/DatabaseTexts.h"
#include "base/db/Schema.h"
#include "data/DataModule.h"
#include "data/Lopd.h"
#include "data/PatientRemoved.h"
#include "patients/PatientStore.h"

namespace qorv {

RecetaResultado GuardarReceta(TDM& dm, int idPaciente, const RecetaDatos& d, const QString& caption)
{
    RecetaResultado r;
    // The chosen medication wins over the active ingredient: 7 and 12 give 7, while 0 and 12 give
    // 12. Either one is then looked up as an idMedicamento, so both share one key space.
    const int codigo = d.idMedicamento != 0 ? d.idMedicamento : d.idPrincipio;
    if (codigo == 0) {
        r.error = Lng(QStringLiteral("ERR_MEDICAMENTO_OBLIGATORIO"),
                      QStringLiteral("Obligatorio introducir código medicamento"));
        r.control = QStringLiteral("DBLookupComboBox1");
        return r;
    }
    // The price is that medication's: a code no medication has would
    // store another one's price, or none.
    const auto med = dm.rows(QStringLiteral("SELECT PVP AS PVP FROM Medicamento WHERE idMedicamento = :m"),
                             {{QStringLiteral("m"), codigo}});
    if (med.empty()) {
        r.error =
            Lng(QStringLiteral("ERR_MEDICAMENTO_NO_EXISTE"), QStringLiteral("NO EXISTE EL MEDICAMENTO %1")).arg(codigo);
        // Same test as the one that picked the code, so the user returns to the field the bad code
        // came from.
        r.control = d.idMedicamento != 0 ? QStringLiteral("EDTCodigo1") : QStringLiteral("edtCodPA");
        return r;
    }
    if (!d.fecha.isValid()) {
        r.error = Lng(QStringLiteral("ERR_FECHA_NO_VALIDA"), QStringLiteral("FECHA NO VALIDA"))
            + QStringLiteral(": FECHA RECETA");
        r.control = QStringLiteral("edtFecha");
        return r;
    }
    // Refused here, by the field's caption, before the store would refuse
    // it by its column's name.
    if (TieneCaracterDeControl(d.medico)) {
        r.error = TextoCaracterDeControl(QStringLiteral("MEDICO"));
        r.control = QStringLiteral("edtMedico");
        return r;
    }
    // The limit is read from the built-in schema. If the column isn't found there, or has no
    // positive size, the length goes unchecked; a name of exactly the limit passes.
    const SchemaColumn* col =
        Schema::builtIn(DatabaseKind::Main).column(QStringLiteral("Receta"), QStringLiteral("MedicoReceta"));
    if (col && col->size > 0 && d.medico.size() > col->size) {
        r.error = Lng(QStringLiteral("ERR_TEXTO_LARGO"),
                      QStringLiteral("EL TEXTO ES DEMASIADO LARGO: %1 (MAXIMO %2 CARACTERES)"))
                      .arg(QStringLiteral("MEDICO"))
                      .arg(col->size);
        r.control = QStringLiteral("edtMedico");
        return r;
    }
    QSqlDatabase db = dm.mainDb();
    try {
        Transaction t(db);
        // The patient deleted at another workstation since the dialog
        // opened gets nothing more: no prescription, no doctor's name.
        if (PacienteEliminado(db, idPaciente)) {
            r.error = TextoPacienteEliminado(idPaciente);
            return r;
        }
        r.idReceta = int(insertRow(db, DatabaseKind::Main, QStringLiteral("Receta"),
                                   {{QStringLiteral("idPaciente"), idPaciente},
                                    {QStringLiteral("idMedicamento"), codigo},
                                    {QStringLiteral("FechaReceta"), d.fecha},
                                    {QStringLiteral("MedicoReceta"), d.medico},
                                    {QStringLiteral("PVP"), rowValue(med.front(), QStringLiteral("PVP"))},
                                    {QStringLiteral("IBorrado"), 0}}));
        RegistrarLopdPaciente(dm, idPaciente, caption, eAlta);
        t.commit();
    } catch (const std::exception& e) {
        // The insert may already have set an id before the log row or the commit failed. It is
        // cleared so that the caller doesn't keep the key of a prescription that wasn't stored.
        r.idReceta = 0;
        r.error = QString::fromUtf8(e.what());
        LogWrite(QStringLiteral(": ERROR: RECETA: ") + r.error);
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace qorv

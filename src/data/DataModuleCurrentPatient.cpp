// The data module (data/DataModule.h): the current patient: selection by id, reference, DNI, phone or name, and its values.
#include "data/CloudOutbox.h"
#include "data/DataModule.h"
#include "data/DataModuleRows.h"
#include "data/SyncScheduler.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/ProgramFolder.h"
#include "base/db/ColumnList.h"
#include "base/db/Schema.h"
#include "data/CalcFields.h"
#include "data/LoadReadRows.h"
#include "data/PatientNameSearch.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>

#include <set>

namespace qorv {

// --- Current patient ----------------------------------------------------------------------------

void TDM::clearPaciente()
{
    // The object and the id are cleared together; an id of 0 is what pacienteValue, pacienteRow
    // and RecetaAppend test for "no patient".
    m_paciente.reset();
    m_idPacienteActivo = 0;
}

// Takes ownership of the patient found. On null it changes nothing, so the callers clear the old
// selection first.
bool TDM::selectWith(std::unique_ptr<TPaciente> found)
{
    if (!found)
        return false;
    // The id is read before the move, which leaves `found` null.
    m_idPacienteActivo = found->id;
    m_paciente = std::move(found);
    return true;
}

bool TDM::Paciente_SelByID(const QString& aID)
{
    // Clearing before the search means a failed lookup leaves no patient selected, not the
    // previous one.
    clearPaciente();
    return selectWith(TPaciente::FindByID(aID));
}

bool TDM::Paciente_SelByDNI(const QString& aDNI)
{
    clearPaciente();
    // Mind the finder names: FindByRef takes the DNI here, while the patient's reference goes to
    // FindByPRef.
    return selectWith(TPaciente::FindByRef(aDNI));
}

bool TDM::Paciente_SelByREF(const QString& aREF)
{
    clearPaciente();
    return selectWith(TPaciente::FindByPRef(aREF));
}

bool TDM::Paciente_SelByTLF(const QString& aTLF)
{
    clearPaciente();
    return selectWith(TPaciente::FindByTlf(aTLF));
}

// Fills `list` with the matches and selects a patient only when there is exactly one. Three
// matches return true with nobody selected, so the caller must let the user choose from the list;
// no match returns false.
bool TDM::Paciente_SelByNombre(const QString& aNOM, MemTable& list)
{
    clearPaciente();
    if (!list.isActive()) {
        // Fields are defined only for a table that has none. A caller that brings its own must
        // include these three names.
        if (list.fieldCount() == 0) {
            list.addField(QStringLiteral("Idpaciente"), FieldType::Integer);
            list.addField(QStringLiteral("RefPaciente"), FieldType::WideText, 50);
            list.addField(QStringLiteral("Nombre"), FieldType::WideText, 50);
        }
        list.createDataSet();
    }
    list.emptyDataSet();
    int lastId = 0;
    for (const PacienteEncontrado& p : BuscarPacientesPorNombre(mainDb(), aNOM)) {
        lastId = p.idPaciente;
        list.append({{QStringLiteral("Idpaciente"), p.idPaciente},
                     {QStringLiteral("RefPaciente"), p.refPaciente},
                     {QStringLiteral("Nombre"), p.nombre}});
    }
    if (list.rowCount() == 1)
        selectWith(TPaciente::FindByID(QString::number(lastId)));
    return list.rowCount() > 0;
}

QVariant TDM::pacienteValue(const QString& column)
{
    if (m_idPacienteActivo == 0)
        return QVariant();
    // The name goes into the SQL text, so it is first looked up in the built-in schema and the
    // schema's spelling is used; an unknown column throws. With no patient selected the method has
    // already returned, and the name goes unchecked.
    const SchemaColumn* c = Schema::builtIn(DatabaseKind::Main).column(QStringLiteral("Paciente"), column);
    if (!c)
        throw DatabaseError(QStringLiteral("Paciente has no column %1").arg(column));
    return fgleerdato(QStringLiteral("SELECT \"%1\" FROM Paciente WHERE idPaciente = :id").arg(c->name),
                      {{QStringLiteral("id"), m_idPacienteActivo}});
}

QVariantMap TDM::pacienteRow()
{
    if (m_idPacienteActivo == 0)
        return {};
    const auto r = rows(QStringLiteral("SELECT ") + tableColumns(mainDb(), QStringLiteral("Paciente"))
                            + QStringLiteral(" FROM Paciente WHERE idPaciente = :id"),
                        {{QStringLiteral("id"), m_idPacienteActivo}});
    // An empty map means either that no patient is selected or that the row no longer exists.
    return r.empty() ? QVariantMap() : r.front();
}

bool TDM::QRRecargasFilterRecord(const QVariantMap& row) const
{
    const RecargasFilter f{TIfilterfecha, TIFliterFechaRecogida, TIFliterFechaEntrega, TFecha, TTipoRecoger};
    return RecargaAceptada(f, rowValue(row, QStringLiteral("FechaInicio")), rowValue(row, QStringLiteral("LEntrega")),
                           rowValue(row, QStringLiteral("FechaRecogida")),
                           rowValue(row, QStringLiteral("FechaEntrega")));
}

bool TDM::QrTrazabilidadFilterRecord(const QVariantMap& row) const
{
    return TrazabilidadAceptada(TIdmedicamento, TLote, rowValue(row, QStringLiteral("idMedicamento")),
                                rowText(row, QStringLiteral("Lote")));
}

// Tells whether no other patient uses this residence number, and reports the clash if one does.
// Patient id 0 or an empty number is accepted without a query.
bool TDM::PacienteIdResiLibre(int idPaciente, const QString& idPaResi, const QVariant& codCategoria)
{
    if (idPaciente == 0 || idPaResi.isEmpty())
        return true;
    QString sql = QStringLiteral("SELECT COUNT(*) FROM Paciente WHERE idPaciente <> :id AND IDPaResi = :resi");
    QVariantMap p{{QStringLiteral("id"), idPaciente}, {QStringLiteral("resi"), idPaResi}};
    // A category narrows the search to itself: if a patient of category 2 has number 15, another
    // may take 15 in category 3 but not in 2. Without a category, all other patients are compared.
    if (!codCategoria.isNull() && !codCategoria.toString().isEmpty()) {
        sql += QStringLiteral(" AND CodCategoria = :cat");
        p.insert(QStringLiteral("cat"), codCategoria.toInt());
    }
    if (fgleerdato(sql, p).toInt() == 0)
        return true;
    const QString msg = Lng(QStringLiteral("ERR_UPD_IDPARESI"),
                            QStringLiteral("Numero de Identificación en Residencia. Ya utilizado en otro Paciente."));
    LogWrite(QStringLiteral(": F_ERROR: ") + msg);
    // The dialog is optional; the message is logged either way.
    if (m_errorDialog)
        m_errorDialog(msg);
    return false;
}

} // namespace qorv

/*
 * Reads, checks and saves single rows of OSA_MediInci, whose free text is stored enciphered.
 * LeerIncidencia hands out a struct that carries both the values to edit and a snapshot of them as
 * read; the caller changes the former, and GuardarIncidencia compares the two so that only the
 * differing columns are written. An existing incident therefore has to be saved from the struct it
 * was read into. Saving does not run ComprobarIncidencia, so the caller checks first.
 */
#include "care/IncidentStore.h"

#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"

namespace qorv {

QString DescripcionMedicamentoIncidencia(TDM& dm, int idMedicamento)
{
    if (idMedicamento <= 0)
        return QString();
    return dm
        .fgleerdato(QStringLiteral("SELECT Medicamento || '   ' || Descripcion AS desmedi FROM Medicamento "
                                   "WHERE idMedicamento = :m"),
                    {{QStringLiteral("m"), idMedicamento}})
        .toString();
}

namespace {

// Serves both the first read and the stored row that GuardarEdicionSeguimiento passes back, so the
// two go through the same conversion. The id comes from the caller.
Incidencia incidenciaDeFila(int idInci, const QVariantMap& r)
{
    Incidencia i;
    i.idInci = idInci;
    i.idPaciente = rowValue(r, QStringLiteral("IDPaciente")).toInt();
    i.idMedicamento = rowValue(r, QStringLiteral("IDMedicamento")).toInt();
    i.fecha = dbToDate(rowValue(r, QStringLiteral("Fecha")));
    // The stored form is kept beside the plain text. If it did not decipher, texto holds the
    // marker, and ProtegerCampo needs the original to leave the column unchanged.
    i.antesTexto = LeerProtegido(rowValue(r, QStringLiteral("texto")).toString(), QStringLiteral("OSA_MediInci.texto"));
    i.texto = i.antesTexto.plain;
    return i;
}

// The columns as the dialog shows them.
QVariantMap mostrada(const Incidencia& i)
{
    // The keys are column names, since the snapshot and the edited values are matched by them.
    // IDPaciente is left out, which is what keeps an edit from moving the incident to another
    // patient.
    return {{QStringLiteral("IDMedicamento"), i.idMedicamento},
            {QStringLiteral("texto"), i.texto},
            {QStringLiteral("Fecha"), i.fecha}};
}

} // namespace

std::optional<Incidencia> LeerIncidencia(TDM& dm, int idInci)
{
    const auto rows = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("OSA_MediInci"))
                                  + QStringLiteral(" FROM OSA_MediInci WHERE IDInci = :i"),
                              {{QStringLiteral("i"), idInci}});
    if (rows.empty())
        return std::nullopt;
    Incidencia i = incidenciaDeFila(idInci, rows.front());
    // Taken before the caller can edit. If medicine 5 is then changed to 7 and nothing else, only
    // IDMedicamento differs from this snapshot.
    i.leida = mostrada(i);
    return i;
}

CareCheck ComprobarIncidencia(TDM& dm, const Incidencia& i)
{
    if (!i.fecha.isValid())
        return CareProblem{QStringLiteral("ERR_OSA_FECHA_INCI_OBLIGATORIO"),
                           QStringLiteral("Introducir la fecha de la incidencia"), QStringLiteral("Fecha")};
    const CareProblem sinMedicamento{QStringLiteral("ERR_OSA_INCI_MEDI_OBLIGATORIO"),
                                     QStringLiteral("Introducir un medicamento correcto"),
                                     QStringLiteral("IdMedicamento")};
    // The trim matters: a medicine with an empty name and description still yields the three
    // joining blanks, which would otherwise pass as a found one.
    if (i.idMedicamento <= 0 || DescripcionMedicamentoIncidencia(dm, i.idMedicamento).trimmed().isEmpty())
        return sinMedicamento;
    if (i.texto.isEmpty())
        return CareProblem{QStringLiteral("ERR_OSA_INCI_TEXTO_OBLIGATORIO"),
                           QStringLiteral("Introducir una descripcion de la incidencia"),
                           QStringLiteral("IdMedicamento")};
    return ComprobarTextoProtegido(i.texto, QStringLiteral("texto"), "CAPTION_NOTAS", "NOTAS");
}

static int escribirIncidencia(TDM& dm, const Incidencia& i);

int GuardarIncidencia(TDM& dm, const Incidencia& i)
{
    return GuardarDelPaciente(dm, i.idPaciente, [&] { return escribirIncidencia(dm, i); });
}

static int escribirIncidencia(TDM& dm, const Incidencia& i)
{
    if (i.idInci > 0) {
        EdicionSeguimiento e;
        e.tabla = QStringLiteral("OSA_MediInci");
        e.clave = QStringLiteral("IDInci");
        e.id = i.idInci;
        e.leida = i.leida;
        e.editada = mostrada(i);
        e.protegidos = {{QStringLiteral("texto"), {i.antesTexto, false}}};
        // Lets a stored row be compared in plain text; the random filler makes two enciphered
        // forms of one text differ.
        e.mostrada = [id = i.idInci](const QVariantMap& fila) { return mostrada(incidenciaDeFila(id, fila)); };
        GuardarEdicionSeguimiento(dm, e);
        return i.idInci;
    }
    // For an incident that was not read, antesTexto is still the default, not unreadable, so
    // ProtegerCampo enciphers the typed text.
    return int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("OSA_MediInci"),
                         {{QStringLiteral("IDMedicamento"), i.idMedicamento},
                          {QStringLiteral("texto"), ProtegerCampo(i.antesTexto, i.texto, false)},
                          {QStringLiteral("Fecha"), i.fecha},
                          {QStringLiteral("IDPaciente"), i.idPaciente}}));
}

} // namespace qorv

#include "care/IncidentStore.h"

#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"

namespace qorv {

QString DescripcionMedicamentoIncidencia(TDM& dm, int idMedicamento)
{
    if (idMedicamento <= 0)
        return QString();
    return dm.fgleerdato(QStringLiteral("SELECT Medicamento || '   ' || Descripcion AS desmedi FROM Medicamento "
                                        "WHERE idMedicamento = :m"),
                         {{QStringLiteral("m"), idMedicamento}})
        .toString();
}

std::optional<Incidencia> LeerIncidencia(TDM& dm, int idInci)
{
    const auto rows = dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("OSA_MediInci"))
                                  + QStringLiteral(" FROM OSA_MediInci WHERE IDInci = :i"), {{QStringLiteral("i"), idInci}});
    if (rows.empty())
        return std::nullopt;
    const QVariantMap& r = rows.front();
    Incidencia i;
    i.idInci = idInci;
    i.idPaciente = rowValue(r, QStringLiteral("IDPaciente")).toInt();
    i.idMedicamento = rowValue(r, QStringLiteral("IDMedicamento")).toInt();
    i.fecha = dbToDate(rowValue(r, QStringLiteral("Fecha")));
    i.antesTexto = LeerProtegido(rowValue(r, QStringLiteral("texto")).toString(), QStringLiteral("OSA_MediInci.texto"));
    i.texto = i.antesTexto.plain;
    return i;
}

CareCheck ComprobarIncidencia(TDM& dm, const Incidencia& i)
{
    if (!i.fecha.isValid())
        return CareProblem{QStringLiteral("ERR_OSA_FECHA_INCI_OBLIGATORIO"), QStringLiteral("Introducir la fecha de la incidencia"),
                           QStringLiteral("Fecha")};
    const CareProblem sinMedicamento{QStringLiteral("ERR_OSA_INCI_MEDI_OBLIGATORIO"), QStringLiteral("Introducir un medicamento correcto"),
                                     QStringLiteral("IdMedicamento")};
    if (i.idMedicamento <= 0 || DescripcionMedicamentoIncidencia(dm, i.idMedicamento).trimmed().isEmpty())
        return sinMedicamento;
    if (i.texto.isEmpty())
        return CareProblem{QStringLiteral("ERR_OSA_INCI_TEXTO_OBLIGATORIO"),
                           QStringLiteral("Introducir una descripcion de la incidencia"), QStringLiteral("IdMedicamento")};
    return std::nullopt;
}

int GuardarIncidencia(TDM& dm, const Incidencia& i)
{
    QVariantMap v{{QStringLiteral("IDMedicamento"), i.idMedicamento},
                  {QStringLiteral("texto"), ProtegerCampo(i.antesTexto, i.texto, false)},
                  {QStringLiteral("Fecha"), i.fecha}};
    if (i.idInci > 0) {
        updateRows(dm.mainDb(), DatabaseKind::Main, QStringLiteral("OSA_MediInci"), v, QStringLiteral("IDInci = :id"),
                   {{QStringLiteral("id"), i.idInci}});
        return i.idInci;
    }
    v.insert(QStringLiteral("IDPaciente"), i.idPaciente);
    return int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("OSA_MediInci"), v));
}

} // namespace qorv

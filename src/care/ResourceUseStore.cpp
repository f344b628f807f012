#include "care/ResourceUseStore.h"

#include "base/db/Database.h"
#include "care/DiagnosisStore.h"
#include "data/DataModule.h"

namespace qorv {

void TextosDiagnostico(TDM& dm, int idDiag, QString& codigo, QString& descripcion)
{
    const auto d = idDiag > 0 ? LeerDiagnostico(dm, idDiag) : std::nullopt;
    codigo = d ? d->codigo : QString();
    descripcion = d ? d->descripcion : QString();
}

std::optional<UsoRecurso> LeerUsoRecurso(TDM& dm, int idUsoRecurso)
{
    const auto rows = dm.rows(QStringLiteral("SELECT IDPaciente AS IDPaciente, FecIni AS FecIni, FecFin AS FecFin, "
                                             "IDRecurso AS IDRecurso, IDDiag AS IDDiag, Notas AS Notas "
                                             "FROM Osa_UsoRecursos WHERE IDUsoRecurso = :u"),
                              {{QStringLiteral("u"), idUsoRecurso}});
    if (rows.empty())
        return std::nullopt;
    const QVariantMap& r = rows.front();
    UsoRecurso u;
    u.idUsoRecurso = idUsoRecurso;
    u.idPaciente = r.value(QStringLiteral("IDPaciente")).toInt();
    u.inicio = dbToDate(r.value(QStringLiteral("FecIni")));
    u.fin = dbToDate(r.value(QStringLiteral("FecFin")));
    u.idRecurso = r.value(QStringLiteral("IDRecurso")).toInt();
    u.idDiag = r.value(QStringLiteral("IDDiag")).toInt();
    u.antesNotas = LeerProtegido(r.value(QStringLiteral("Notas")).toString(), QStringLiteral("Osa_UsoRecursos.Notas"));
    u.notas = u.antesNotas.plain;
    TextosDiagnostico(dm, u.idDiag, u.codigo, u.descripcion);
    return u;
}

CareCheck ComprobarUsoRecurso(const UsoRecurso& u)
{
    if (CareCheck p = ComprobarPeriodo(u.inicio, u.fin, QStringLiteral("FECINI")))
        return p;
    if (u.idRecurso <= 0)
        return CareProblem{QStringLiteral("ERR_OSA_RECURSO_OBLIGATORIO"), QStringLiteral("Seleccionar un recurso"),
                           QStringLiteral("FECINI")};
    const CareProblem sinDiagnostico{QStringLiteral("ERR_OSA_DIAGNOSTICO_OBLIGATORIO"), QStringLiteral("Introducir Diagnóstico"),
                                     QStringLiteral("CodDiag")};
    if (u.idDiag <= 0 || u.codigo.trimmed().isEmpty())
        return sinDiagnostico;
    if (u.descripcion.trimmed().isEmpty())
        return CareProblem{sinDiagnostico.key, sinDiagnostico.spanish, QStringLiteral("DescDiag")};
    return std::nullopt;
}

int GuardarUsoRecurso(TDM& dm, const UsoRecurso& u)
{
    QVariantMap v{{QStringLiteral("CodDiag"), Cifrar(u.codigo.toUpper())},
                  {QStringLiteral("DescDiag"), Cifrar(u.descripcion.toUpper())},
                  {QStringLiteral("IDDiag"), u.idDiag},
                  {QStringLiteral("Notas"), ProtegerCampo(u.antesNotas, u.notas, true)},
                  {QStringLiteral("IDRecurso"), u.idRecurso > 0 ? QVariant(u.idRecurso) : QVariant()},
                  {QStringLiteral("FecIni"), u.inicio},
                  {QStringLiteral("FecFin"), u.fin.isValid() ? QVariant(u.fin) : QVariant()}};
    if (u.idUsoRecurso > 0) {
        updateRows(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Osa_UsoRecursos"), v, QStringLiteral("IDUsoRecurso = :id"),
                   {{QStringLiteral("id"), u.idUsoRecurso}});
        return u.idUsoRecurso;
    }
    v.insert(QStringLiteral("IDPaciente"), u.idPaciente);
    return int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Osa_UsoRecursos"), v));
}

} // namespace qorv

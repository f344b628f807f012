/*
 * Reads, checks and stores episodes of resource use in Osa_UsoRecursos. A row becomes a UsoRecurso
 * through usoDeFila, and mostrado turns that back into the column values used for comparing; the
 * copy taken on reading travels in `leido` until the save. The diagnosis's texts are looked up
 * afresh on each read, while the row's own enciphered copies are written only on insert or when
 * the diagnosis changes.
 */
#include "care/ResourceUseStore.h"

#include "base/db/Database.h"
#include "care/DiagnosisStore.h"
#include "data/DataModule.h"

namespace qorv {

// Both texts are always assigned, so those of a previously chosen diagnosis never linger; an id of
// 0 or less is not looked up.
void TextosDiagnostico(TDM& dm, int idDiag, QString& codigo, QString& descripcion)
{
    const auto d = idDiag > 0 ? LeerDiagnostico(dm, idDiag) : std::nullopt;
    codigo = d ? d->codigo : QString();
    descripcion = d ? d->descripcion : QString();
}

namespace {

UsoRecurso usoDeFila(TDM& dm, int idUsoRecurso, const QVariantMap& r)
{
    UsoRecurso u;
    u.idUsoRecurso = idUsoRecurso;
    u.idPaciente = rowValue(r, QStringLiteral("IDPaciente")).toInt();
    u.inicio = dbToDate(rowValue(r, QStringLiteral("FecIni")));
    u.fin = dbToDate(rowValue(r, QStringLiteral("FecFin")));
    u.idRecurso = rowValue(r, QStringLiteral("IDRecurso")).toInt();
    u.idDiag = rowValue(r, QStringLiteral("IDDiag")).toInt();
    // `antesNotas` keeps the notes as they were read, for the save to protect the new text
    // against; `notas` is the copy to edit.
    u.antesNotas = LeerProtegido(rowValue(r, QStringLiteral("Notas")).toString(),
                                 QStringLiteral("Osa_UsoRecursos.Notas"));
    u.notas = u.antesNotas.plain;
    TextosDiagnostico(dm, u.idDiag, u.codigo, u.descripcion);
    return u;
}

// The columns as the dialog shows them. The diagnosis's code and
// description the row copies go with its diagnosis.
QVariantMap mostrado(const UsoRecurso& u)
{
    return {{QStringLiteral("IDDiag"), u.idDiag},
            {QStringLiteral("Notas"), u.notas},
            {QStringLiteral("IDRecurso"), u.idRecurso > 0 ? QVariant(u.idRecurso) : QVariant()},
            {QStringLiteral("FecIni"), u.inicio},
            {QStringLiteral("FecFin"), u.fin}};
}

QVariantMap textosCopiados(const UsoRecurso& u)
{
    return {{QStringLiteral("CodDiag"), Cifrar(u.codigo.toUpper())},
            {QStringLiteral("DescDiag"), Cifrar(u.descripcion.toUpper())}};
}

} // namespace

std::optional<UsoRecurso> LeerUsoRecurso(TDM& dm, int idUsoRecurso)
{
    const auto rows = dm.rows(QStringLiteral("SELECT IDPaciente AS IDPaciente, FecIni AS FecIni, FecFin AS FecFin, "
                                             "IDRecurso AS IDRecurso, IDDiag AS IDDiag, Notas AS Notas "
                                             "FROM Osa_UsoRecursos WHERE IDUsoRecurso = :u"),
                              {{QStringLiteral("u"), idUsoRecurso}});
    if (rows.empty())
        return std::nullopt;
    UsoRecurso u = usoDeFila(dm, idUsoRecurso, rows.front());
    u.leido = mostrado(u);
    return u;
}

CareCheck ComprobarUsoRecurso(const UsoRecurso& u)
{
    if (CareCheck p = ComprobarPeriodo(u.inicio, u.fin, QStringLiteral("FECINI")))
        return p;
    if (u.idRecurso <= 0)
        return CareProblem{QStringLiteral("ERR_OSA_RECURSO_OBLIGATORIO"), QStringLiteral("Seleccionar un recurso"),
                           QStringLiteral("FECINI")};
    const CareProblem sinDiagnostico{QStringLiteral("ERR_OSA_DIAGNOSTICO_OBLIGATORIO"),
                                     QStringLiteral("Introducir Diagnóstico"), QStringLiteral("CodDiag")};
    // A diagnosis deleted since leaves its id in place but an empty code, so the episode is
    // refused until another is chosen.
    if (u.idDiag <= 0 || u.codigo.trimmed().isEmpty())
        return sinDiagnostico;
    if (u.descripcion.trimmed().isEmpty())
        return CareProblem{sinDiagnostico.key, sinDiagnostico.spanish, QStringLiteral("DescDiag")};
    return ComprobarTextoProtegido(u.notas, QStringLiteral("Notas"), "CAPTION_NOTAS", "NOTAS");
}

static int escribirUsoRecurso(TDM& dm, const UsoRecurso& u);

int GuardarUsoRecurso(TDM& dm, const UsoRecurso& u)
{
    return GuardarDelPaciente(dm, u.idPaciente, [&] { return escribirUsoRecurso(dm, u); });
}

static int escribirUsoRecurso(TDM& dm, const UsoRecurso& u)
{
    if (u.idUsoRecurso > 0) {
        EdicionSeguimiento e;
        e.tabla = QStringLiteral("Osa_UsoRecursos");
        e.clave = QStringLiteral("IDUsoRecurso");
        e.id = u.idUsoRecurso;
        e.leida = u.leido;
        e.editada = mostrado(u);
        e.protegidos = {{QStringLiteral("Notas"), {u.antesNotas, true}}};
        // Passes the row through the same two functions that produced `leido`, so the compared
        // values have the same form.
        e.mostrada = [&dm, id = u.idUsoRecurso](const QVariantMap& fila) { return mostrado(usoDeFila(dm, id, fila)); };
        Transaction t(dm.mainDb());
        // Moving from diagnosis 12 to 15 rewrites the copied texts too; an edit of the notes alone
        // leaves them as stored. One transaction keeps the id and its texts together.
        if (GuardarEdicionSeguimiento(dm, e).written.contains(QStringLiteral("IDDiag")))
            updateRows(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Osa_UsoRecursos"), textosCopiados(u),
                       QStringLiteral("IDUsoRecurso = :id"), {{QStringLiteral("id"), u.idUsoRecurso}});
        t.commit();
        return u.idUsoRecurso;
    }
    QVariantMap v = mostrado(u);
    v.insert(textosCopiados(u));
    // Must follow mostrado, whose map holds the notes in plain text; this replaces them under the
    // same key before the insert.
    v.insert(QStringLiteral("Notas"), ProtegerCampo(u.antesNotas, u.notas, true));
    // Written only for a new episode: an edit does not move it to another patient.
    v.insert(QStringLiteral("IDPaciente"), u.idPaciente);
    return int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("Osa_UsoRecursos"), v));
}

} // namespace qorv

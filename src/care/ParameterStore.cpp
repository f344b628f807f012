/*
 * Reads, checks, saves and deletes the analytic parameters, moving each limit between three forms:
 * protected text in the column, a float in the list, and text typed in the workstation's locale in
 * the dialog. A read ends with a snapshot of the columns, and an edit hands that snapshot and the
 * current values to GuardarEdicionSeguimiento. Saving does not validate, so ComprobarParametro has
 * to pass first; otherwise a limit that is not a number would be saved as no limit.
 */
#include "care/ParameterStore.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"

namespace qorv {
namespace {

// Null stands for no limit, and also for stored text that cannot be read or holds no number, so
// the list and the dialog show these cases alike.
QVariant limiteGuardado(const QString& stored)
{
    const ProtectedText p = LeerProtegido(stored, QStringLiteral("OSA_ParamAnalisis.VMin/VMax"));
    const auto v = p.unreadable ? std::nullopt : LeerLimiteGuardado(p.plain);
    return v ? QVariant(*v) : QVariant();
}

// Used for new rows only. Empty input and input that is no number both give a null string, which
// is left unencrypted so that "no limit" is not stored as protected text.
QString limiteParaGuardar(const QString& typed, const QLocale& locale)
{
    if (typed.isEmpty())
        return QString();
    const auto v = LeerLimiteTecleado(typed, locale);
    return v ? Cifrar(TextoLimiteGuardado(*v)) : QString();
}

} // namespace

// Builds the list in memory because descriptions and limits have to be unprotected row by row
// before they can be shown.
MemTable ParametrosAnaliticos(TDM& dm)
{
    MemTable t(QStringLiteral("CDSParametros"));
    t.addField(QStringLiteral("IDParam"), FieldType::Integer);
    t.addField(QStringLiteral("DescParam"), FieldType::WideText, 150);
    t.addField(QStringLiteral("Vmin"), FieldType::Float);
    t.addField(QStringLiteral("Vmax"), FieldType::Float);
    t.createDataSet();
    for (const QVariantMap& r :
         dm.rows(QStringLiteral("SELECT IDParam AS IDParam, DescParam AS DescParam, VMin AS VMin, "
                                "VMax AS VMax FROM OSA_ParamAnalisis")))
        t.append({{QStringLiteral("IDParam"), r.value(QStringLiteral("IDParam"))},
                  {QStringLiteral("DescParam"),
                   LeerProtegido(r.value(QStringLiteral("DescParam")).toString(),
                                 QStringLiteral("OSA_ParamAnalisis.DescParam"))
                       .plain},
                  {QStringLiteral("Vmin"), limiteGuardado(r.value(QStringLiteral("VMin")).toString())},
                  {QStringLiteral("Vmax"), limiteGuardado(r.value(QStringLiteral("VMax")).toString())}});
    // The order is set here and not in the SELECT: the column holds protected text, so an ORDER BY
    // would not follow the readable descriptions.
    t.setIndex({QStringLiteral("DescParam")});
    return t;
}

namespace {

// Shared by the first read and by the row comparison in GuardarParametro, so both turn a row into
// dialog values in the same way.
ParametroAnalitico parametroDeFila(int idParam, const QVariantMap& r, const QLocale& locale)
{
    ParametroAnalitico p;
    p.idParam = idParam;
    // The text as read is kept beside the editable copy, since protecting the field again on save
    // needs both.
    p.antesDescripcion = LeerProtegido(rowValue(r, QStringLiteral("DescParam")).toString(),
                                       QStringLiteral("OSA_ParamAnalisis.DescParam"));
    p.descripcion = p.antesDescripcion.plain;
    const QVariant mn = limiteGuardado(rowValue(r, QStringLiteral("VMin")).toString());
    const QVariant mx = limiteGuardado(rowValue(r, QStringLiteral("VMax")).toString());
    p.minimo = mn.isNull() ? QString() : TextoLimiteTecleado(mn.toDouble(), locale);
    p.maximo = mx.isNull() ? QString() : TextoLimiteTecleado(mx.toDouble(), locale);
    return p;
}

// The columns as the dialog shows them; a limit by its value, however
// typed (one that is no number is stored as none).
QVariantMap mostrado(const ParametroAnalitico& p, const QLocale& locale)
{
    // Typed text is parsed and written back in the stored format, so with a comma locale "5" and
    // "5,0" give the same value and do not count as a change.
    const auto limite = [&locale](const QString& typed) {
        const auto v = typed.isEmpty() ? std::nullopt : LeerLimiteTecleado(typed, locale);
        return v ? QVariant(TextoLimiteGuardado(*v)) : QVariant();
    };
    return {{QStringLiteral("DescParam"), p.descripcion},
            {QStringLiteral("VMin"), limite(p.minimo)},
            {QStringLiteral("VMax"), limite(p.maximo)}};
}

} // namespace

std::optional<ParametroAnalitico> LeerParametro(TDM& dm, int idParam, const QLocale& locale)
{
    const auto rows = dm.rows(QStringLiteral("SELECT DescParam AS DescParam, VMin AS VMin, VMax AS VMax "
                                             "FROM OSA_ParamAnalisis WHERE IDParam = :p"),
                              {{QStringLiteral("p"), idParam}});
    if (rows.empty())
        return std::nullopt;
    ParametroAnalitico p = parametroDeFila(idParam, rows.front(), locale);
    // Taken once the fields are filled and before the dialog can alter them; it is the baseline an
    // edit is compared with.
    p.leido = mostrado(p, locale);
    return p;
}

// Returns the first problem found, or nullopt when the parameter can be saved. A description of
// blanks counts as empty, and one limit is enough.
CareCheck ComprobarParametro(const ParametroAnalitico& p, const QLocale& locale)
{
    if (p.descripcion.trimmed().isEmpty())
        return CareProblem{QStringLiteral("ERR_DESCRIPCION_OBLIGATORIO"),
                           QStringLiteral("Descripcion es un campo obligatorio."), QStringLiteral("DescParam")};
    if (CareCheck c = ComprobarTextoProtegido(p.descripcion, QStringLiteral("DescParam"), "CAPTION_DESCRIPCION",
                                              "DESCRIPCION"))
        return c;
    if (p.minimo.isEmpty() && p.maximo.isEmpty())
        return CareProblem{QStringLiteral("ERR_OSA_LIMITE_OBLIGATORIO"),
                           QStringLiteral("Introducir algún limite al parámetro analítico"), QStringLiteral("VMax")};
    // Both limits share this message; each return below adds its own column and caption.
    const CareProblem formato{QStringLiteral("ERR_DATO_FORMATO"), QStringLiteral("EL DATO A INTRODUCIR ES INCORRECTO"),
                              QString()};
    if (!p.minimo.isEmpty() && !LeerLimiteTecleado(p.minimo, locale))
        return CareProblem{formato.key, formato.spanish, QStringLiteral("VMin"),
                           Lng(QStringLiteral("CAPTION_LIMITE_INFERIOR"), QStringLiteral("LIMITE INFERIOR"))};
    if (!p.maximo.isEmpty() && !LeerLimiteTecleado(p.maximo, locale))
        return CareProblem{formato.key, formato.spanish, QStringLiteral("VMax"),
                           Lng(QStringLiteral("CAPTION_LIMITE_SUPERIOR"), QStringLiteral("LIMITE SUPERIOR"))};
    return std::nullopt;
}

int GuardarParametro(TDM& dm, const ParametroAnalitico& p, const QLocale& locale)
{
    // A positive id edits the existing row; 0 falls through to the insert below, which returns the
    // new id.
    if (p.idParam > 0) {
        EdicionSeguimiento e;
        e.tabla = QStringLiteral("OSA_ParamAnalisis");
        e.clave = QStringLiteral("IDParam");
        e.id = p.idParam;
        e.leida = p.leido;
        e.editada = mostrado(p, locale);
        e.protegidos = {{QStringLiteral("DescParam"), {p.antesDescripcion, true}}};
        // A limit is stored as the protected text of its value.
        e.guardado = [](const QString&, const QVariant& limite) {
            return QVariant(limite.toString().isEmpty() ? QString() : Cifrar(limite.toString()));
        };
        // Turns a database row into the same form as leida and editada. The id and the locale are
        // captured by value, so the function does not depend on p.
        e.mostrada = [id = p.idParam, locale](const QVariantMap& fila) {
            return mostrado(parametroDeFila(id, fila, locale), locale);
        };
        GuardarEdicionSeguimiento(dm, e);
        return p.idParam;
    }
    return int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("OSA_ParamAnalisis"),
                         {{QStringLiteral("DescParam"), ProtegerCampo(p.antesDescripcion, p.descripcion, true)},
                          {QStringLiteral("VMin"), limiteParaGuardar(p.minimo, locale)},
                          {QStringLiteral("VMax"), limiteParaGuardar(p.maximo, locale)}}));
}

// Counts link rows. BorrarParametro does not consult it, so a caller that must keep parameters in
// use has to ask first.
int UsosParametro(TDM& dm, int idParam)
{
    return dm
        .fgleerdato(QStringLiteral("SELECT count(*) AS cuenta FROM OSA_Diag_Param WHERE IDParam = :p"),
                    {{QStringLiteral("p"), idParam}})
        .toInt();
}

// Removes the parameter row alone; its links in OSA_Diag_Param are not touched here. An id without
// a row deletes nothing.
void BorrarParametro(TDM& dm, int idParam)
{
    runQuery(dm.mainDb(), QStringLiteral("DELETE FROM OSA_ParamAnalisis WHERE IDParam = :p"),
             {{QStringLiteral("p"), idParam}});
}

} // namespace qorv

#include "care/ParameterStore.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"

namespace qorv {
namespace {

QVariant limiteGuardado(const QString& stored)
{
    const ProtectedText p = LeerProtegido(stored, QStringLiteral("OSA_ParamAnalisis.VMin/VMax"));
    const auto v = p.unreadable ? std::nullopt : LeerLimiteGuardado(p.plain);
    return v ? QVariant(*v) : QVariant();
}

QString limiteParaGuardar(const QString& typed, const QLocale& locale)
{
    if (typed.isEmpty())
        return QString();
    const auto v = LeerLimiteTecleado(typed, locale);
    return v ? Cifrar(TextoLimiteGuardado(*v)) : QString();
}

} // namespace

MemTable ParametrosAnaliticos(TDM& dm)
{
    MemTable t(QStringLiteral("CDSParametros"));
    t.addField(QStringLiteral("IDParam"), FieldType::Integer);
    t.addField(QStringLiteral("DescParam"), FieldType::WideText, 150);
    t.addField(QStringLiteral("Vmin"), FieldType::Float);
    t.addField(QStringLiteral("Vmax"), FieldType::Float);
    t.createDataSet();
    for (const QVariantMap& r : dm.rows(QStringLiteral("SELECT IDParam AS IDParam, DescParam AS DescParam, VMin AS VMin, "
                                                       "VMax AS VMax FROM OSA_ParamAnalisis")))
        t.append({{QStringLiteral("IDParam"), r.value(QStringLiteral("IDParam"))},
                  {QStringLiteral("DescParam"),
                   LeerProtegido(r.value(QStringLiteral("DescParam")).toString(), QStringLiteral("OSA_ParamAnalisis.DescParam")).plain},
                  {QStringLiteral("Vmin"), limiteGuardado(r.value(QStringLiteral("VMin")).toString())},
                  {QStringLiteral("Vmax"), limiteGuardado(r.value(QStringLiteral("VMax")).toString())}});
    t.setIndex({QStringLiteral("DescParam")});
    return t;
}

std::optional<ParametroAnalitico> LeerParametro(TDM& dm, int idParam, const QLocale& locale)
{
    const auto rows = dm.rows(QStringLiteral("SELECT DescParam AS DescParam, VMin AS VMin, VMax AS VMax "
                                             "FROM OSA_ParamAnalisis WHERE IDParam = :p"),
                              {{QStringLiteral("p"), idParam}});
    if (rows.empty())
        return std::nullopt;
    ParametroAnalitico p;
    p.idParam = idParam;
    p.antesDescripcion = LeerProtegido(rows.front().value(QStringLiteral("DescParam")).toString(),
                                       QStringLiteral("OSA_ParamAnalisis.DescParam"));
    p.descripcion = p.antesDescripcion.plain;
    const QVariant mn = limiteGuardado(rows.front().value(QStringLiteral("VMin")).toString());
    const QVariant mx = limiteGuardado(rows.front().value(QStringLiteral("VMax")).toString());
    p.minimo = mn.isNull() ? QString() : TextoLimiteTecleado(mn.toDouble(), locale);
    p.maximo = mx.isNull() ? QString() : TextoLimiteTecleado(mx.toDouble(), locale);
    return p;
}

CareCheck ComprobarParametro(const ParametroAnalitico& p, const QLocale& locale)
{
    if (p.descripcion.trimmed().isEmpty())
        return CareProblem{QStringLiteral("ERR_DESCRIPCION_OBLIGATORIO"), QStringLiteral("Descripcion es un campo obligatorio."),
                           QStringLiteral("DescParam")};
    if (p.minimo.isEmpty() && p.maximo.isEmpty())
        return CareProblem{QStringLiteral("ERR_OSA_LIMITE_OBLIGATORIO"),
                           QStringLiteral("Introducir algún limite al parámetro analítico"), QStringLiteral("VMax")};
    const CareProblem formato{QStringLiteral("ERR_DATO_FORMATO"), QStringLiteral("EL DATO A INTRODUCIR ES INCORRECTO"), QString()};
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
    const QVariantMap v{{QStringLiteral("DescParam"), ProtegerCampo(p.antesDescripcion, p.descripcion, true)},
                        {QStringLiteral("VMin"), limiteParaGuardar(p.minimo, locale)},
                        {QStringLiteral("VMax"), limiteParaGuardar(p.maximo, locale)}};
    if (p.idParam > 0) {
        updateRows(dm.mainDb(), DatabaseKind::Main, QStringLiteral("OSA_ParamAnalisis"), v, QStringLiteral("IDParam = :id"),
                   {{QStringLiteral("id"), p.idParam}});
        return p.idParam;
    }
    return int(insertRow(dm.mainDb(), DatabaseKind::Main, QStringLiteral("OSA_ParamAnalisis"), v));
}

int UsosParametro(TDM& dm, int idParam)
{
    return dm.fgleerdato(QStringLiteral("SELECT count(*) AS cuenta FROM OSA_Diag_Param WHERE IDParam = :p"),
                         {{QStringLiteral("p"), idParam}})
        .toInt();
}

void BorrarParametro(TDM& dm, int idParam)
{
    runQuery(dm.mainDb(), QStringLiteral("DELETE FROM OSA_ParamAnalisis WHERE IDParam = :p"), {{QStringLiteral("p"), idParam}});
}

} // namespace qorv

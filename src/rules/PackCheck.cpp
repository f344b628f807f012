#include "rules/PackCheck.h"

#include "base/Language.h"
#include "base/SharedChecks.h"
#include "rules/Gs1.h"
#include "rules/MedicineIdentity.h"
#include "rules/WeekPattern.h"

namespace qorv {

namespace {

bool isSpainOrPortugal(int p)
{
    return p == int(Pais::Espana) || p == int(Pais::Portugal);
}
bool usesGs1National(int p)
{
    return isSpainOrPortugal(p) || p == int(Pais::Francia);
}
bool isGtinCountry(int p)
{
    switch (Pais(p)) {
    case Pais::Canada:
    case Pais::Chile:
    case Pais::RepublicaCheca:
    case Pais::Colombia:
    case Pais::Panama:
    case Pais::Ecuador:
    case Pais::Uruguay:
        return true;
    default:
        return false;
    }
}

bool allDigits(const QString& s)
{
    return !s.isEmpty() && SoloDigitos(s);
}

QString msgCorrecto()
{
    return Lng(QStringLiteral("ERR_GTIN_MEDICAMENTO_CORRECTO"), QStringLiteral("MEDICAMENTO CORRECTO"));
}
QString msgNoEsperado()
{
    return Lng(QStringLiteral("ERR_GTIN_MEDICAMENTO_NO_ESPERADO"),
               QStringLiteral("NO ES EL MEDICAMENTO / LOTE ESPERADO"));
}
QString msgIncorrecto()
{
    return Lng(QStringLiteral("ERR_GTIN_MEDICAMENTO_INCORRECTO"), QStringLiteral("MEDICAMENTO INCORRECTO"));
}
QString msgNoDefinido()
{
    return Lng(QStringLiteral("ERR_GTIN_NO_DEFINIDO"), QStringLiteral("FUNCIONALIDAD NO IMPLEMENTADA"));
}
QString msgNoValido(const QString& motivo)
{
    return Lng(QStringLiteral("ERR_GTIN_CODIGO_NO_VALIDO"), QStringLiteral("CODIGO LEIDO NO VALIDO"))
        + QStringLiteral(": ") + motivo;
}
// A pack the country's table of product codes does not know: the table comes
// with the update packages only, and without it no pack of another product
// of the same one passes; the refusal says so rather than blame the pack.
// Short, as the machine shows it too.
QString msgSinTablaReinoUnido()
{
    return Lng(QStringLiteral("ERR_GTIN_NO_EN_TABLA_UK"),
               QStringLiteral("EL ENVASE NO ESTA EN LA TABLA DE CODIGOS DEL REINO UNIDO NI EN LOS GTIN DEL "
                              "MEDICAMENTO"));
}
QString msgSinTablaEEUU()
{
    return Lng(QStringLiteral("ERR_GTIN_NO_EN_TABLA_US"),
               QStringLiteral("EL ENVASE NO ESTA EN LA TABLA DE CODIGOS NDC"));
}
QString msgSinProducto()
{
    return Lng(QStringLiteral("ERR_GS1_SIN_PRODUCTO"), QStringLiteral("EL CODIGO NO LLEVA CODIGO DE PRODUCTO"));
}

// Empty scans and control characters (the group separator aside) are not
// valid whatever the country.
QString basicProblem(const QString& codigo)
{
    if (codigo.isEmpty())
        return Gs1ErrorText(Gs1Error::Empty);
    // A format-06 message ends in a control character of its own; the GS1
    // reader checks its body.
    if (codigo.mid(1, 4) == u"=:06")
        return {};
    for (QChar c : codigo) {
        const char16_t u = c.unicode();
        if (u != 0x1D && (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F)))
            return Gs1ErrorText(Gs1Error::ControlCharacter);
    }
    return {};
}

// The 13-digit key of a GTIN scan: the code itself below 14 characters, else
// the GTIN-14 (read alone, or of AI 01) without its indicator digit.
bool gtinKey(const QString& codigo, QString& key, QString& motivo)
{
    if (codigo.size() < 14) {
        key = codigo;
        return true;
    }
    if (codigo.size() == 14 && allDigits(codigo)) {
        key = codigo.mid(1);
        return true;
    }
    const Gs1Parse p = AnalizarGS1(codigo);
    if (!p.utilizable()) {
        motivo = p.motivo;
        return false;
    }
    for (const Gs1Element& e : p.elementos)
        if (e.ai == u"01") {
            key = e.leido.mid(1);
            return true;
        }
    motivo = msgSinProducto();
    return false;
}

QString dateText(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

PackVerification fromLectura(const PackReading& l)
{
    PackVerification v;
    v.codigoNacional = l.codigoNacional;
    v.caducidad = dateText(l.caducidad);
    v.lote = l.lote;
    v.serie = l.serie;
    return v;
}

// The form under which the catalogue holds a code: a catalogue typed by hand
// holds a Spanish medicine's six digits, packs carry the seven. The code as
// given when neither form is there.
QString formaEnCatalogo(const QString& codigo, int pais, const CodeCatalogue* cat)
{
    if (!cat)
        return codigo.trimmed();
    return FormaEnCatalogo(codigo, pais, [cat](const QString& forma) { return cat->grupoDe(forma).has_value(); })
        .value_or(codigo.trimmed());
}

// The virtual medicinal product of a medicine under either form of its code.
QString vmpDeMedicamento(const QString& codigo, int pais, const CodeCatalogue& cat)
{
    for (const QString& forma : FormasCodigoMedicamento(codigo, pais))
        if (const QString vmp = cat.vmpDe(forma); !vmp.isEmpty())
            return vmp;
    return {};
}

// The pack code of a scan: an EAN-8, UPC-A, EAN-13 or GTIN-14 read alone, or
// the GTIN of a GS1 string, without leading zeros; empty when none.
QString codigoDeEnvase(const QString& codigo)
{
    if (!basicProblem(codigo).isEmpty())
        return {};
    QString digits;
    if (allDigits(codigo) && (codigo.size() == 8 || (codigo.size() >= 12 && codigo.size() <= 14))) {
        digits = codigo;
    } else {
        const Gs1Parse g = AnalizarGS1(codigo);
        if (!g.utilizable())
            return {};
        digits = g.valor(QStringLiteral("01"));
    }
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    return digits;
}

// The national code a pack carries for certain, `envase` being its pack code
// (codigoDeEnvase): the element of a GS1 string that holds it (712 in Spain,
// 714 in Portugal), or the seven digits of a Spanish medicine's EAN-13
// ("847000" + the code). Empty for a pack code of any other kind: it names
// its medicine only through the line that gives it.
QString codigoNacionalDeEnvase(const QString& codigo, const QString& envase, int pais)
{
    if (!isSpainOrPortugal(pais))
        return {};
    if (!(allDigits(codigo) && codigo.size() <= 14)) {
        const Gs1Parse g = AnalizarGS1(codigo);
        const QString national = g.utilizable()
            ? g.valor(pais == int(Pais::Espana) ? QStringLiteral("712") : QStringLiteral("714"))
            : QString();
        if (!national.isEmpty())
            return national;
    }
    if (pais == int(Pais::Espana) && envase.size() == 13 && envase.startsWith(u"847000"))
        return envase.right(7);
    return {};
}

// Whether the dose the pack fills has an expiry to compare the pack's with.
bool conCaducidad(const QDate& d)
{
    return d.isValid() && d != FechaSinCaducidad();
}

} // namespace

int PaisDeTexto(const QString& pais)
{
    bool ok = false;
    const int n = pais.trimmed().toInt(&ok);
    return ok ? n : -1;
}

QString MedicamentoDeGTIN(const QString& codigo, const CodeCatalogue* catalogo)
{
    QString key, motivo;
    if (!catalogo || !gtinKey(codigo, key, motivo))
        return codigo;
    return catalogo->medicamentoDeGtin(key).value_or(codigo);
}

QString MedicamentoDeCodigoNacional(const QString& codigo, const CodeCatalogue* catalogo)
{
    if (!catalogo)
        return codigo;
    return catalogo->medicamentoDeCodigoNacional(codigo).value_or(codigo);
}

QString SinSufijoLector(const QString& codigo)
{
    qsizetype n = codigo.size();
    while (n > 0 && (codigo.at(n - 1) == u'\t' || codigo.at(n - 1) == u'\r' || codigo.at(n - 1) == u'\n'))
        --n;
    return codigo.left(n);
}

PackReading LeerEnvase(const QString& leido, const PackRules& r)
{
    const QString codigo = SinSufijoLector(leido);
    PackReading l;
    l.motivo = basicProblem(codigo);
    if (!l.motivo.isEmpty())
        return l;
    const int p = r.pais;
    if (usesGs1National(p)) {
        if (codigo.size() < 8) {
            l.codigoNacional = codigo;
        } else if (codigo.size() == 13) {
            if (!allDigits(codigo)) {
                l.motivo = Gs1ErrorText(Gs1Error::NotNumeric);
                return l;
            }
            if (p == int(Pais::Francia))
                l.codigoNacional = codigo.startsWith(u"340") ? codigo.mid(5, 7) : codigo.right(7);
            else
                l.codigoNacional = codigo.mid(6, 7);
        } else {
            const Gs1Parse g = AnalizarGS1(codigo);
            if (!g.utilizable()) {
                l.motivo = g.motivo;
                return l;
            }
            const QString national = g.valor(p == int(Pais::Espana)         ? QStringLiteral("712")
                                                 : p == int(Pais::Portugal) ? QStringLiteral("714")
                                                                            : QStringLiteral("711"));
            const QString gtin = g.valor(QStringLiteral("01")); // without leading zeros
            if (!national.isEmpty())
                l.codigoNacional = national;
            else if (!gtin.isEmpty())
                l.codigoNacional = p == int(Pais::Francia) ? gtin.mid(5, 7) : gtin.mid(6, 7);
            if (l.codigoNacional.isEmpty()) {
                // Without a product code a lot or expiry alone would pass
                // every medication check.
                l.motivo = msgSinProducto();
                return l;
            }
            l.lote = g.valor(QStringLiteral("10"));
            l.serie = g.valor(QStringLiteral("21"));
            l.caducidad = FechaGS1(g.valor(QStringLiteral("17")));
        }
        l.valido = true;
        return l;
    }
    if (p == int(Pais::ReinoUnido) || isGtinCountry(p)) {
        QString key;
        if (!gtinKey(codigo, key, l.motivo))
            return l;
        l.codigoNacional = r.catalogo ? r.catalogo->medicamentoDeGtin(key).value_or(codigo) : codigo;
        // A British pack's DataMatrix carries its lot, expiry and serial as
        // any GS1 string does: they are the pack's, taken in and loaded.
        if (p == int(Pais::ReinoUnido) && !(allDigits(codigo) && codigo.size() <= 14)) {
            if (const Gs1Parse g = AnalizarGS1(codigo); g.utilizable()) {
                l.lote = g.valor(QStringLiteral("10"));
                l.serie = g.valor(QStringLiteral("21"));
                l.caducidad = FechaGS1(g.valor(QStringLiteral("17")));
            }
        }
    } else if (p == int(Pais::Italia)) {
        bool ok = false;
        const qint64 n = codigo.toLongLong(&ok);
        l.codigoNacional = (codigo.size() > 9 || !ok || n < 0) ? codigo : QString::number(n);
    } else if (p == int(Pais::Eslovenia)) {
        l.codigoNacional = MedicamentoDeCodigoNacional(codigo, r.catalogo);
    } else {
        l.codigoNacional = codigo;
    }
    l.valido = true;
    return l;
}

QString CodigoNacionalDeBarras(const QString& codigo, const PackRules& r)
{
    const PackReading l = LeerEnvase(codigo, r);
    return l.valido ? l.codigoNacional : SinSufijoLector(codigo);
}

QString LoteDeCodigo(const QString& codigo, const PackRules& r)
{
    return LeerEnvase(codigo, r).lote;
}

QString SerieDeCodigo(const QString& codigo, const PackRules& r)
{
    return LeerEnvase(codigo, r).serie;
}

QString CaducidadDeCodigo(const QString& codigo, const PackRules& r)
{
    return dateText(LeerEnvase(codigo, r).caducidad);
}

bool NumeroSerieEnInventario(int idMedicamento, int idPaciente, const QString& serie, const PatientSerials& s)
{
    return serie.isEmpty() || s.serieEnInventario(idPaciente, idMedicamento, serie);
}

bool SerieYaRecibida(int idPaciente, int idMedicamentoReal, const QString& serie, const PatientSerials& s)
{
    if (serie.isEmpty())
        return false;
    return s.serieEnInventario(idPaciente, idMedicamentoReal, serie)
        || s.serieEnRecargas(idPaciente, idMedicamentoReal, serie);
}

namespace {

// The ten digits of the NDC a U.S. pack code carries; empty when the code
// carries none.
QString diezDigitosNdc(const QString& codigo)
{
    // A U.S. pack carries the UPC-A "3" + NDC + check digit: read alone (12
    // digits), as the EAN-13 a reader may send for it ("0" in front), or as
    // the GTIN-14 "00" + UPC-A. A GS1 string of any length carries it as its
    // GTIN, which the reading answers without leading zeros: the UPC-A again.
    QString ten;
    const Gs1Parse g = allDigits(codigo) && codigo.size() <= 14 ? Gs1Parse() : AnalizarGS1(codigo);
    const QString gtin = g.utilizable() ? g.valor(QStringLiteral("01")) : QString();
    if (allDigits(codigo) && codigo.size() == 13 && codigo.startsWith(u'0'))
        ten = codigo.mid(2, 10);
    else if (!gtin.isEmpty())
        ten = gtin.size() == 12 ? gtin.mid(1, 10) : QString();
    else
        switch (codigo.size()) {
        case 12:
        case 13:
            ten = codigo.mid(1, 10);
            break;
        case 14:
        case 15:
            ten = codigo.mid(3, 10);
            break;
        case 16:
        case 17:
            ten = codigo.mid(5, 10);
            break;
        case 20:
            ten = codigo.mid(8, 10);
            break;
        default:
            break;
        }
    return ten.size() == 10 && allDigits(ten) ? ten : QString();
}

} // namespace

QString NDCDeCodigoBarras(const QString& codigo, const CodeCatalogue& catalogo)
{
    const QString none = QStringLiteral("*****");
    const QString ten = diezDigitosNdc(codigo);
    if (ten.isEmpty())
        return none;
    QStringList forms;
    if (ten.startsWith(u'0'))
        forms << ten.mid(0, 4) + u'-' + ten.mid(4, 4);
    else
        forms << ten.mid(0, 5) + u'-' + ten.mid(5, 4) << ten.mid(0, 5) + u'-' + ten.mid(5, 3);
    for (const QString& f : forms)
        if (catalogo.existeNdc(f))
            return f;
    return none;
}

QString MotivoEnvaseSinTabla(const QString& leido, const PackRules& r)
{
    const QString codigo = SinSufijoLector(leido);
    if (!basicProblem(codigo).isEmpty() || !r.catalogo)
        return {};
    if (r.pais == int(Pais::ReinoUnido)) {
        QString gtin, motivo;
        if (codigo.size() < 8 || !gtinKey(codigo, gtin, motivo))
            return {};
        return r.catalogo->medicamentoDeGtin(gtin) || r.catalogo->ukPorGtin(gtin) ? QString() : msgSinTablaReinoUnido();
    }
    if (r.pais == int(Pais::EEUU))
        return !diezDigitosNdc(codigo).isEmpty() && NDCDeCodigoBarras(codigo, *r.catalogo) == u"*****"
            ? msgSinTablaEEUU()
            : QString();
    return {};
}

bool BuscarNDC(const QString& ndcidLeido, const QString& ndcidEsperado, const CodeCatalogue& catalogo)
{
    const auto p = catalogo.usProducto(ndcidEsperado);
    if (!p || p->pa.isEmpty() || p->panum.isEmpty() || p->paunid.isEmpty())
        return false;
    return catalogo.usMismoProducto(ndcidLeido, *p);
}

PackVerification VerificarCodigoMedicamento(const QString& idEsperado, const QString& leido, const PackRules& r)
{
    const QString codigo = SinSufijoLector(leido);
    PackVerification v;
    v.mensaje = msgCorrecto();
    auto reject = [&v](const QString& m) {
        v.correcto = false;
        v.mensaje = m;
        return v;
    };
    auto accept = [&v]() {
        v.correcto = true;
        return v;
    };
    const QString basic = basicProblem(codigo);
    if (!basic.isEmpty())
        return reject(msgNoValido(basic));
    const int p = r.pais;
    const CodeCatalogue* cat = r.catalogo;

    if (isSpainOrPortugal(p)) {
        const PackReading l = LeerEnvase(codigo, r);
        if (!l.valido)
            return reject(msgNoValido(l.motivo));
        const QString mensaje = v.mensaje;
        v = fromLectura(l);
        v.mensaje = mensaje;
        // The pack's national code is the expected medicine's six digits and
        // their check digit, or the very code: the same medicine, told as the
        // load names it.
        if (MismoMedicamento(l.codigoNacional, idEsperado, p)) {
            v.codigoNacional = idEsperado.trimmed();
            return accept();
        }
        // Groups are read from each medicine's row, under the form its code
        // is stored with.
        v.codigoNacional = formaEnCatalogo(l.codigoNacional, p, cat);
        bool same = false;
        if (r.edicionCompleta) {
            same = MismoGrupoHomogeneo(formaEnCatalogo(idEsperado, p, cat), v.codigoNacional,
                                       GroupRules{cat, true, r.grupoDeGrupos});
        } else if (cat) {
            const QString a = vmpDeMedicamento(idEsperado, p, *cat);
            same = !a.isEmpty() && a == vmpDeMedicamento(l.codigoNacional, p, *cat);
        }
        return same ? accept() : reject(msgIncorrecto());
    }
    if (p == int(Pais::Francia)) {
        const PackReading l = LeerEnvase(codigo, r);
        if (!l.valido)
            return reject(msgNoValido(l.motivo));
        return (!idEsperado.isEmpty() && codigo.contains(idEsperado)) ? accept() : reject(msgIncorrecto());
    }
    if (p == int(Pais::ReinoUnido)) {
        // A GS1 DataMatrix is looked up by the GTIN it carries, not as the
        // text the reader typed.
        QString gtin, motivo;
        if (!gtinKey(codigo, gtin, motivo))
            return reject(msgNoValido(motivo));
        if (!cat)
            return reject(msgIncorrecto());
        // The pack's lot and expiry go with the verdict, so that the load
        // records the lot the machine placed. Not its serial: the load
        // screens hold a serial against the patient's stock, and no stock
        // is kept in the United Kingdom.
        const QString mensaje = v.mensaje;
        v = fromLectura(LeerEnvase(codigo, r));
        v.serie.clear();
        v.mensaje = mensaje;
        const auto uk = cat->ukPorGtin(gtin);
        const auto expectedVpid = cat->ukVpidDeApid(idEsperado);
        // Another product of the expected one's virtual product.
        const bool sameVmp = uk && !uk->vpid.isEmpty() && expectedVpid && *expectedVpid == uk->vpid;
        if (const auto med = cat->medicamentoDeGtin(gtin)) {
            v.codigoNacional = *med;
            if (*med == idEsperado)
                return accept();
            return (uk && (uk->vpid == idEsperado || sameVmp)) ? accept() : reject(msgIncorrecto());
        }
        if (!uk)
            return reject(msgSinTablaReinoUnido());
        v.codigoNacional = uk->apid.isEmpty() ? idEsperado.trimmed() : uk->apid;
        return sameVmp ? accept() : reject(msgIncorrecto());
    }
    if (p == int(Pais::Italia)) {
        return CodigoNacionalDeBarras(codigo, r) == idEsperado ? accept() : reject(msgIncorrecto());
    }
    if (p == int(Pais::Eslovenia)) {
        const auto nid = cat ? cat->codigoNacionalDe(idEsperado) : std::nullopt;
        return (nid && !nid->isEmpty() && codigo.contains(*nid)) ? accept() : reject(msgIncorrecto());
    }
    if (isGtinCountry(p)) {
        QString key, motivo;
        if (!gtinKey(codigo, key, motivo))
            return reject(msgNoValido(motivo));
        const auto med = cat ? cat->medicamentoDeGtin(key) : std::nullopt;
        return (med && *med == idEsperado) ? accept() : reject(msgIncorrecto());
    }
    if (p == int(Pais::EEUU)) {
        if (!cat)
            return reject(msgIncorrecto());
        const QString ndc = NDCDeCodigoBarras(codigo, *cat);
        if (ndc == u"*****")
            return reject(diezDigitosNdc(codigo).isEmpty() ? msgIncorrecto() : msgSinTablaEEUU());
        const QStringList parts = ndc.split(u'-');
        const QString joined = parts.value(0).rightJustified(5, u'0') + parts.value(1).rightJustified(4, u'0');
        const QString scanned = QString::number(joined.toLongLong());
        bool ok = false;
        const qint64 expected = idEsperado.trimmed().toLongLong(&ok);
        if (ok && expected == joined.toLongLong())
            return accept();
        return BuscarNDC(scanned, idEsperado, *cat) ? accept() : reject(msgIncorrecto());
    }
    return reject(msgNoDefinido());
}

PackVerification ComprobarGtinMedicamento(const QString& codigoEnvase, const QString& idMedicamento,
                                          const QString& leido, const PackRules& r)
{
    const QString esperado = codigoEnvase.trimmed();
    const QString medicamento = idMedicamento.trimmed();
    if (!esperado.isEmpty()) {
        const QString codigo = SinSufijoLector(leido);
        const QString envase = codigoDeEnvase(codigo);
        QString pack = esperado;
        while (allDigits(pack) && pack.size() > 1 && pack.startsWith(u'0'))
            pack.remove(0, 1);
        // One medicine, one identity: a second code that is another
        // medicine's pack names no pack of the line's medicine, and that
        // pack is held against the line's national code as any other is.
        const auto otroMedicamento = [&] {
            const QString carried = codigoNacionalDeEnvase(codigo, envase, r.pais);
            return !medicamento.isEmpty() && !carried.isEmpty() && !MismoMedicamento(carried, medicamento, r.pais);
        };
        if (!envase.isEmpty() && envase == pack && !otroMedicamento()) {
            const PackReading l = LeerEnvase(codigo, r);
            PackVerification v = fromLectura(l);
            // As in the United Kingdom's own check: no serial for a stock
            // that is not kept there.
            if (r.pais == int(Pais::ReinoUnido))
                v.serie.clear();
            v.codigoNacional = medicamento.isEmpty() ? l.codigoNacional : medicamento;
            v.correcto = true;
            v.mensaje = msgCorrecto();
            return v;
        }
        if (medicamento.isEmpty())
            return VerificarCodigoMedicamento(esperado, leido, r);
    }
    return VerificarCodigoMedicamento(medicamento, leido, r);
}

QString TextoEnvaseRechazado(const QString& leido, const PackVerification& v, const QString& idEsperado)
{
    // The code as a person reads it: the reader's separators as blanks.
    QString codigo = SinSufijoLector(leido);
    for (QChar& c : codigo)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    codigo = codigo.simplified();
    QString texto = Lng(QStringLiteral("MSG_ENVASE_RECHAZADO"), QStringLiteral("ENVASE RECHAZADO"))
        + QStringLiteral(": ") + codigo;
    if (!v.codigoNacional.isEmpty() && v.codigoNacional != codigo)
        texto += QStringLiteral(" (") + v.codigoNacional + u')';
    if (!idEsperado.trimmed().isEmpty())
        texto += QStringLiteral(" - ") + Lng(QStringLiteral("CAPTION_MEDICAMENTO_ESPERADO"), QStringLiteral("ESPERADO"))
            + QStringLiteral(": ") + idEsperado.trimmed();
    return texto + QStringLiteral(" - ") + v.mensaje;
}

PackVerification VerificarCodigoLote(const QString& idEsperado, const QString& loteEsperado, const QString& leido,
                                     const QDate& caducidadEsperada, const PackRules& r)
{
    const QString codigo = SinSufijoLector(leido);
    PackVerification v;
    v.mensaje = msgCorrecto();
    v.correcto = true;
    const QString basic = basicProblem(codigo);
    if (!basic.isEmpty()) {
        v.correcto = false;
        v.mensaje = msgNoValido(basic);
        return v;
    }
    if (!isSpainOrPortugal(r.pais))
        return v;
    const PackReading l = LeerEnvase(codigo, r);
    if (!l.valido) {
        v.correcto = false;
        v.mensaje = msgNoValido(l.motivo);
        return v;
    }
    v = fromLectura(l);
    v.mensaje = msgCorrecto();
    v.correcto = true;
    const auto yymm = [](const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("yyMM")) : QString(); };
    // A dose of a lot without an expiry has none to hold the pack's against.
    if ((!l.codigoNacional.isEmpty() && !MismoMedicamento(l.codigoNacional, idEsperado, r.pais))
        || (!l.lote.isEmpty() && l.lote != loteEsperado)
        || (l.caducidad.isValid() && conCaducidad(caducidadEsperada) && yymm(l.caducidad) != yymm(caducidadEsperada))) {
        v.correcto = false;
        v.mensaje = msgNoEsperado();
    } else if (!l.codigoNacional.isEmpty()) {
        v.codigoNacional = idEsperado.trimmed();
    }
    return v;
}

} // namespace qorv

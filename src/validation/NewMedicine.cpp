/*
 * Handles the entry of a new medicine for a load: listing the patient's stock rows, splitting a
 * scanned pack code into fields, checking the entry and turning it into a line of the working
 * copy. The check, ComprobarNuevoMedicamento, comes before LineaNuevoMedicamento, because it
 * rewrites the entry in place (catalogue code, lot, expiry as dd/MM/yyyy) and the line is built
 * from those rewritten values. The chosen page decides which of the entry's fields count: a stock
 * row, a code found in the catalogue, or a code typed by hand. The database is only read here; the
 * finished line is a plain value for the caller.
 */
#include "validation/NewMedicine.h"

#include "base/SharedChecks.h"

#include "base/Language.h"
#include "base/db/ColumnList.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "rules/MedicineIdentity.h"

#include <QRegularExpression>

namespace qorv {

namespace {

QVariant colNuevo(const QVariantMap& row, const char* name)
{
    return rowValue(row, QLatin1String(name));
}

// Builds a refusal: the message, and in campo the name of the form field it concerns. The text
// goes through fromUtf8 because some messages carry accents ("código"), which a Latin-1 reading
// would garble.
ComprobacionNuevoMedicamento fallaNuevo(const char* clave, const char* texto, const char* campo)
{
    return {false, Lng(QLatin1String(clave), QString::fromUtf8(texto)), QLatin1String(campo)};
}

ComprobacionNuevoMedicamento demasiadoLargo(const QString& nombreCampo, int maximo, const char* campo)
{
    // Each arg call fills the lowest numbered marker left, so the name goes to %1 and the limit to
    // %2 wherever the text places them.
    return {false,
            Lng(QStringLiteral("ERR_CAMPO_DEMASIADO_LARGO"),
                QStringLiteral("EL CAMPO %1 NO PUEDE TENER MAS DE %2 CARACTERES"))
                .arg(nombreCampo)
                .arg(maximo),
            QLatin1String(campo)};
}

// A code is a whole positive number; anything else counts as none.
int codigoEntero(const QString& t)
{
    // Nine digits at most keep the value within an int (999999999 fits), so toInt cannot overflow.
    // "1234567890", "12a" and "000" all give 0.
    static const QRegularExpression digitos(QStringLiteral("^[0-9]{1,9}$"));
    const QString s = t.trimmed();
    return digitos.match(s).hasMatch() ? s.toInt() : 0;
}

// "06/2027" is the first of June 2027; a whole date stays as it is.
QString normalizarCaducidadNueva(const QString& texto)
{
    QString t = texto.trimmed();
    if (!t.contains(u'/'))
        return t;
    // The day is put in front and kept only if a real date results: "06/2027" becomes
    // "01/06/2027", while "15/06/2027" would become "01/15/06/2027", which is no date, so the text
    // is returned unchanged. "13/2027" also comes back as typed and is left for fechaValida to
    // refuse.
    const QString conDia = QStringLiteral("01/") + t;
    if (QDate::fromString(conDia, QStringLiteral("dd/MM/yyyy")).isValid())
        return conDia;
    return t;
}

bool fechaValida(const QString& t)
{
    return QDate::fromString(t.trimmed(), QStringLiteral("dd/MM/yyyy")).isValid();
}

// A whole date in any form a date field takes ("31122027", "31-12-2027")
// is written the short way; a month and year, or no date, stays as typed.
QString fechaCompleta(const QString& t)
{
    const QDate d = FechaTecleada(t);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : t;
}

QString prefijoPorcion(int porcion)
{
    // The values do not follow the size of the portion: 1 is a quarter, 2 a half, 3 a third. Other
    // values give no prefix. LineaEdicion::porcion goes by the portion in the name, so this text
    // affects the tablet count and is more than a label.
    switch (porcion) {
    case 1:
        return QStringLiteral("(1/4)");
    case 2:
        return QStringLiteral("(1/2)");
    case 3:
        return QStringLiteral("(1/3)");
    default:
        return {};
    }
}

} // namespace

// Gives one entry for each Inventario row of the patient, in idInventario order, and looks up the
// catalogue names row by row. A medicine without a catalogue row is still listed, with an empty
// name.
std::vector<StockNuevoMedicamento> LeerStockNuevoMedicamento(TDM& dm, int idPaciente)
{
    std::vector<StockNuevoMedicamento> out;
    for (const QVariantMap& r :
         dm.rows(QStringLiteral("SELECT ") + tableColumns(dm.mainDb(), QStringLiteral("Inventario"))
                     + QStringLiteral(" FROM Inventario WHERE idPaciente = :p ORDER BY idInventario"),
                 {{QStringLiteral("p"), idPaciente}})) {
        StockNuevoMedicamento s;
        s.IdInventario = colNuevo(r, "idInventario").toInt();
        s.IdPaciente = colNuevo(r, "idPaciente").toInt();
        s.IdMedicamento = colNuevo(r, "idMedicamento").toInt();
        s.Lote = colNuevo(r, "Lote").toString();
        s.Caducidad = dbToDate(colNuevo(r, "Caducidad"));
        s.CantidadRestante = colNuevo(r, "CantidadRestante").toDouble();
        s.IdMedicamentoReal = colNuevo(r, "IdMedicamentoReal").toInt();
        s.NSerie = colNuevo(r, "NSerie").toString();
        const std::vector<QVariantMap> m = dm.rows(
            QStringLiteral("SELECT Medicamento, Descripcion, DescUsuario FROM Medicamento WHERE idMedicamento = :m"),
            {{QStringLiteral("m"), s.IdMedicamento}});
        if (!m.empty()) {
            // DescUsuario, when filled, replaces the whole name; otherwise name and description
            // are joined with a space.
            const QString usuario = colNuevo(m.front(), "DescUsuario").toString();
            s.Medicamento = usuario.isEmpty()
                ? colNuevo(m.front(), "Medicamento").toString() + u' ' + colNuevo(m.front(), "Descripcion").toString()
                : usuario;
        }
        // When the real medicine differs from the one on the row, its name is appended after a
        // dash. Real id 200 named "B" without a DescUsuario adds "-200 B "; with one, only the
        // dash and that text are added, without the number.
        if (s.IdMedicamentoReal != 0 && s.IdMedicamentoReal != s.IdMedicamento) {
            const std::vector<QVariantMap> real = dm.rows(
                QStringLiteral("SELECT Medicamento, DescUsuario FROM Medicamento WHERE idMedicamento = :m"),
                {{QStringLiteral("m"), s.IdMedicamentoReal}});
            if (!real.empty()) {
                const QString usuario = colNuevo(real.front(), "DescUsuario").toString();
                s.Medicamento += usuario.isEmpty() ? QStringLiteral("-") + QString::number(s.IdMedicamentoReal) + u' '
                        + colNuevo(real.front(), "Medicamento").toString() + u' '
                                                   : QStringLiteral("-") + usuario;
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

PaginaNuevoMedicamento PaginaInicialNuevoMedicamento(bool sinStock, const QString& pais)
{
    // This is tested first, so for this value the stock makes no difference to the page.
    if (pais.trimmed() == QLatin1String("3"))
        return PaginaNuevoMedicamento::CodigoManual;
    return sinStock ? PaginaNuevoMedicamento::Codigo : PaginaNuevoMedicamento::Inventario;
}

CamposEnvase CamposDeEnvase(const QString& escaneado, const PackRules& reglas)
{
    CamposEnvase c;
    c.codigo = CodigoNacionalDeBarras(escaneado, reglas);
    c.caducidad = CaducidadDeCodigo(escaneado, reglas);
    c.lote = LoteDeCodigo(escaneado, reglas);
    c.serie = SerieDeCodigo(escaneado, reglas);
    return c;
}

// Chooses what to read when the code field is left: a short text is parsed itself, a longer one
// only signals that the scan gathered in vcadena should be parsed. Nothing returned means there
// are no fields to fill in.
std::optional<CamposEnvase> CamposAlSalirDelCodigo(const QString& campo, QString& vcadena, const PackRules& reglas)
{
    if (campo.size() <= 13) {
        // Leaves vcadena untouched, unlike the other short texts, which discard it.
        if (campo.size() == 7 && reglas.pais == 0)
            return std::nullopt;
        vcadena.clear();
        return CamposDeEnvase(campo, reglas);
    }
    if (vcadena.isEmpty())
        return std::nullopt;
    // The scan is taken out before the buffer is emptied. Emptying it means that leaving the field
    // again with the same long text returns nothing and does not parse the scan twice.
    const QString crudo = SinSufijoLector(vcadena);
    vcadena.clear();
    return CamposDeEnvase(crudo, reglas);
}

// Stops at the first failure, so the order of the checks decides which message the user sees.
// Changes already made to the entry stay even when a later check refuses it.
ComprobacionNuevoMedicamento ComprobarNuevoMedicamento(EntradaNuevoMedicamento& e, const ReglasNuevoMedicamento& r)
{
    const bool requerido = r.pacienteConStock && r.iDatMedOb == 1 && e.pagina != PaginaNuevoMedicamento::Inventario;
    if (e.posologia.trimmed().isEmpty())
        return fallaNuevo("ERR_TRATAMIENTO_INDEFINIDO", "NO HAY TRATAMIENTO DEFINIDO", "EDTPosologia");
    if (e.pagina == PaginaNuevoMedicamento::Inventario && !e.filaStock)
        return fallaNuevo("ERR_MEDICAMENTO_OBLIGATORIO", "Obligatorio introducir código medicamento",
                          "DBGridInventario");
    if (e.pagina == PaginaNuevoMedicamento::Codigo) {
        // The code is looked up in the forms the catalogue may hold, and a name from the list is
        // needed as well. The manual page below does no lookup: a whole positive number and a
        // description are enough.
        const int codigo = CodigoNuevoEnCatalogo(e.codigo, r.pais, r.enCatalogo);
        if (codigo == 0 || e.nombreLista.trimmed().isEmpty())
            return fallaNuevo("ERR_MEDICAMENTO_OBLIGATORIO", "Obligatorio introducir código medicamento", "edtCodigo");
        // The line names the medicine as the catalogue holds it.
        e.codigo = QString::number(codigo);
    }
    if (e.pagina == PaginaNuevoMedicamento::CodigoManual) {
        if (codigoEntero(e.ukCodigo) == 0)
            return fallaNuevo("ERR_MEDICAMENTO_OBLIGATORIO", "Obligatorio introducir código medicamento", "UKCodMed");
        if (e.ukDescripcion.trimmed().isEmpty())
            return fallaNuevo("ERR_MEDICAMENTO_OBLIGATORIO", "Obligatorio introducir código medicamento", "UKDescMed");
    }
    if (e.pagina != PaginaNuevoMedicamento::Inventario) {
        // The manual code page checks its own lot and expiry.
        const bool manual = e.pagina == PaginaNuevoMedicamento::CodigoManual;
        // References, so the cleaned lot and the normalised expiry end up in the entry itself,
        // where LineaNuevoMedicamento reads them.
        QString& lote = manual ? e.ukLote : e.lote;
        QString& caducidad = manual ? e.ukCaducidad : e.caducidad;
        const char* campoLote = manual ? "UKLote" : "edtLote";
        const char* campoCad = manual ? "UKCaducidad" : "edtCaducidad";
        // Done before the empty test, so a lot made only of apostrophes counts as missing.
        lote.remove(u'\'');
        if (requerido && lote.trimmed().isEmpty())
            return fallaNuevo("ERR_MEDICAMENTO_LOTE_OBLIGATORIO", "Obligatorio introducir LOTE medicamento", campoLote);
        // When the data is not required, lot and expiry both get fixed values, whatever was typed,
        // and these then pass through the same date and length checks.
        if (!requerido)
            lote = Lng(QStringLiteral("STR_LOTE_DESCONOCIDO"), QStringLiteral("*****"));
        if (requerido && caducidad.trimmed().isEmpty())
            return fallaNuevo("ERR_MEDICAMENTO_CANTIDAD_OBLIGATORIO", "Obligatorio introducir CADUCIDAD medicamento",
                              campoCad);
        if (!requerido)
            caducidad = QStringLiteral("31/12/2500");
        // The order matters: "31122027" first becomes "31/12/2027", and "06/2027" passes the first
        // step as typed and gets its day in the second. The result is stored because the line's
        // expiry is parsed as dd/MM/yyyy only.
        caducidad = normalizarCaducidadNueva(fechaCompleta(caducidad));
        if (!fechaValida(caducidad))
            return fallaNuevo("ERR_MEDICAMENTO_CANTIDAD_OBLIGATORIO", "Obligatorio introducir CADUCIDAD medicamento",
                              campoCad);
        if (lote.size() > 50)
            return demasiadoLargo(Lng(QStringLiteral("CAPTION_LOTE"), QStringLiteral("LOTE")), 50, campoLote);
        if ((manual ? e.ukSerie : e.serie).size() > 50)
            return demasiadoLargo(Lng(QStringLiteral("CAPTION_NSERIE"), QStringLiteral("Nº SERIE")), 50,
                                  manual ? "UKNserie" : "edtNSerie");
    }
    if (e.posologia.size() > 250)
        return demasiadoLargo(Lng(QStringLiteral("CAPTION_POSOLOGIA"), QStringLiteral("POSOLOGIA")), 250,
                              "EDTPosologia");
    if (e.pagina == PaginaNuevoMedicamento::CodigoManual) {
        // The typed description names the line and a new catalogue entry.
        if (e.ukDescripcion.size() > 50)
            return demasiadoLargo(Lng(QStringLiteral("CAPTION_MEDICAMENTO"), QStringLiteral("MEDICAMENTO")), 50,
                                  "UKDescMed");
    }
    return {};
}

// Needs an entry that passed the check; on the Inventario page filaStock must be set, as it is
// dereferenced directly. The key stays 0 here, since CopiaCarga::anadir assigns it.
LineaEdicion LineaNuevoMedicamento(const EntradaNuevoMedicamento& e, bool hayInventario,
                                   const std::function<QString(int)>& descripcion)
{
    LineaEdicion l;
    // The line starts in the blister with 28 zero cells, so it holds no tablets and takes nothing
    // from stock until doses are entered.
    l.Cantidad = 0;
    l.Dosis = DosisVacia();
    l.spd = true;
    l.Posologia = e.posologia;
    QString nombre;
    switch (e.pagina) {
    case PaginaNuevoMedicamento::Inventario: {
        const StockNuevoMedicamento& s = *e.filaStock;
        l.idMedicamento = s.IdMedicamento;
        nombre = s.Medicamento;
        l.lote = s.Lote;
        l.NSerie = s.NSerie;
        // An invalid date becomes an empty QVariant, so the line has no expiry instead of a broken
        // one.
        l.Caducidad = s.Caducidad.isValid() ? QVariant(s.Caducidad) : QVariant();
        l.Descripcion = descripcion ? descripcion(s.IdMedicamento) : QString();
        l.IdMedicamentoR = s.IdMedicamentoReal != 0 ? s.IdMedicamentoReal : s.IdMedicamento;
        // With 0 the line is tied to no stock row, and the stock check then sets no limit on it.
        l.idInventario = hayInventario ? s.IdInventario : 0;
        break;
    }
    case PaginaNuevoMedicamento::Codigo:
    case PaginaNuevoMedicamento::CodigoManual: {
        const bool manual = e.pagina == PaginaNuevoMedicamento::CodigoManual;
        const int codigo = codigoEntero(manual ? e.ukCodigo : e.codigo);
        l.idMedicamento = codigo;
        l.IdMedicamentoR = codigo;
        nombre = manual ? e.ukDescripcion.trimmed() : e.nombreLista;
        const QString lote = manual ? e.ukLote : e.lote;
        const QString caducidad = manual ? e.ukCaducidad : e.caducidad;
        // A blank lot settles the expiry too and leaves the serial number empty, even if one was
        // entered.
        if (lote.trimmed().isEmpty()) {
            l.lote = QStringLiteral("*****");
            l.Caducidad = QDate(2500, 12, 31);
        } else {
            l.lote = lote;
            l.NSerie = manual ? e.ukSerie : e.serie;
            const QDate d = QDate::fromString(caducidad, QStringLiteral("dd/MM/yyyy"));
            l.Caducidad = d.isValid() ? d : QDate(2500, 12, 31);
        }
        // On the manual page the typed description has already become the line's name, so this
        // field stays empty.
        l.Descripcion = manual || !descripcion ? QString() : descripcion(codigo);
        l.idInventario = 0;
        break;
    }
    }
    // The prefix goes directly before the name: portion 2 and "X" give "(1/2)X". It is added on
    // every page, stock rows included.
    l.Medicamento = prefijoPorcion(e.porcion) + nombre;
    l.MedicamentoP = l.Medicamento;
    l.IDMedicamentoP = l.idMedicamento;
    return l;
}

// Passes FormaEnCatalogo a test that accepts a form only if it is a whole positive number of up to
// nine digits and enCatalogo knows it. The result is the number of the accepted form, which may
// differ from the text typed, or 0 when none fits or no lookup was given; the check then refuses
// the entry.
int CodigoNuevoEnCatalogo(const QString& codigo, int pais, const std::function<bool(int)>& enCatalogo)
{
    if (!enCatalogo)
        return 0;
    const std::optional<QString> forma = FormaEnCatalogo(codigo, pais, [&enCatalogo](const QString& f) {
        const int c = codigoEntero(f);
        return c != 0 && enCatalogo(c);
    });
    return forma ? codigoEntero(*forma) : 0;
}

QString DescripcionCatalogo(TDM& dm, int idMedicamento)
{
    return dm
        .fgleerdato(QStringLiteral("SELECT Descripcion FROM Medicamento WHERE idMedicamento = :m"),
                    {{QStringLiteral("m"), idMedicamento}})
        .toString();
}

// Joins name and description as LeerStockNuevoMedicamento does, but does not look at DescUsuario.
// An unknown id gives an empty text.
QString NombreCatalogo(TDM& dm, int idMedicamento)
{
    const std::vector<QVariantMap> m = dm.rows(
        QStringLiteral("SELECT Medicamento, Descripcion FROM Medicamento WHERE idMedicamento = :m"),
        {{QStringLiteral("m"), idMedicamento}});
    if (m.empty())
        return {};
    return colNuevo(m.front(), "Medicamento").toString() + u' ' + colNuevo(m.front(), "Descripcion").toString();
}

} // namespace qorv

/*
 * Lists the stock held for each patient, sorts that list and prints it. ConsultarInventario turns
 * a filter into one SQL query, applies the text filters to the rows it returns and fills a
 * MemTable. That table can be reordered in place by OrdenInventario, or handed to
 * PrintQRCategoriaStock, which works on its own sorted copy. With verMedicamentos the code, the
 * text, the code filter and the order come from IdMedicamentoReal instead of idMedicamento. A code
 * that is not numeric adds no condition to the query, so ComprobarCodigoInventario has to be asked
 * beforehand if the user is to be told.
 */
#include "care/InventoryQuery.h"

#include "base/Language.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "data/CalcFields.h"
#include "data/CatalogueIdentity.h"
#include "data/DataModule.h"
#include "labels/ReportForm.h"

namespace qorv {
namespace {

// The box is in the millimetres of its band and pt is the font size; colour is set afterwards
// because textItem is not given one.
labels::Item inventarioTexto(const QString& name, const QRectF& box, const QString& text, double pt, bool bold = false,
                             Qt::Alignment align = Qt::AlignLeft, const QColor& color = Qt::black)
{
    labels::Item i = labels::textItem(name, box, text, labels::FontSpec{QStringLiteral("Arial"), pt, bold, false},
                                      align);
    i.color = color;
    return i;
}

} // namespace

// A blank code is accepted, as it means no filter by medicine. The whole trimmed text must
// convert: "123456" passes, while "12a", "123456.7" and a number beyond 64 bits are refused.
CareCheck ComprobarCodigoInventario(const QString& codigo)
{
    const QString t = codigo.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    t.toLongLong(&ok);
    if (ok)
        return std::nullopt;
    return CareProblem{QStringLiteral("ERR_CODIGO_NUMERICO"), QStringLiteral("Codigo ha de ser numerico"),
                       QStringLiteral("Medicamento")};
}

// The parameters come in another order than MediDescri takes them: the user's description is first
// here and last there. A Null column becomes an empty text.
QString TextoMedicamentoInventario(const QVariant& descUsuario, const QVariant& medicamento,
                                   const QVariant& descripcion)
{
    return MediDescri(medicamento.toString(), descripcion.toString(), descUsuario.toString());
}

MemTable ConsultarInventario(TDM& dm, const FiltroInventario& f)
{
    MemTable t(QStringLiteral("CDSInventario"));
    t.addField(QStringLiteral("Categoria"), FieldType::WideText, 60);
    t.addField(QStringLiteral("RefPaciente"), FieldType::WideText, 50);
    t.addField(QStringLiteral("Nombre"), FieldType::WideText, 50);
    t.addField(QStringLiteral("IdMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("Medicamento"), FieldType::WideText, 100);
    t.addField(QStringLiteral("Lote"), FieldType::WideText, 50);
    t.addField(QStringLiteral("Caducidad"), FieldType::DateTime);
    t.addField(QStringLiteral("NSerie"), FieldType::WideText, 50);
    t.addField(QStringLiteral("Cantidad"), FieldType::Float);
    t.addField(QStringLiteral("IdInventario"), FieldType::Integer);
    t.addField(QStringLiteral("IdPaciente"), FieldType::Integer);
    t.createDataSet();

    // The inner joins drop a stock line whose patient or medicine is not in its table. The real
    // medicine and the category are left joins, so a line without them still appears. The CodTab
    // test sits in the join condition for that reason: in the WHERE it would remove patients with
    // no category. "WHERE 1 = 1" lets each filter below be appended with AND.
    QString sql = QStringLiteral(
        "SELECT P.idPaciente AS idPaciente, P.refPaciente AS refPaciente, P.Nombre AS Nombre, P.CodCategoria AS "
        "CodCategoria, "
        "C.Descripcion AS Categoria, I.idMedicamento AS idMedicamento, I.idInventario AS idInventario, "
        "M.Medicamento AS Medicamento, M.Descripcion AS Descripcion, M.DescUsuario AS DescUsuario, I.Lote AS Lote, "
        "I.NSerie AS NSerie, I.Caducidad AS Caducidad, I.CantidadRestante AS CantidadRestante, "
        "I.IdMedicamentoReal AS IdMedicamentoReal, R.Medicamento AS MedicamentoR, R.Descripcion AS DescripcionR, "
        "R.DescUsuario AS DescUsuarioR "
        "FROM ((Paciente P INNER JOIN Inventario I ON P.idPaciente = I.idPaciente) "
        "INNER JOIN Medicamento M ON I.idMedicamento = M.idMedicamento) "
        "LEFT JOIN Medicamento R ON I.IdMedicamentoReal = R.idMedicamento "
        "LEFT JOIN TabMaestras C ON C.CodTab = 0 AND C.Codigo = P.CodCategoria WHERE 1 = 1");
    QVariantMap params;
    // 0 is a usable category code; only a negative value means all categories.
    if (f.codCategoria >= 0) {
        sql += QStringLiteral(" AND P.CodCategoria = :cat");
        params.insert(QStringLiteral("cat"), f.codCategoria);
    }
    // The reference must match exactly, unlike the name and description, which are searched as
    // fragments further down.
    if (!f.refPaciente.isEmpty()) {
        sql += QStringLiteral(" AND P.RefPaciente = :ref");
        params.insert(QStringLiteral("ref"), f.refPaciente);
    }
    // Same conversion as in ComprobarCodigoInventario. Blank or non-numeric text leaves numero
    // false and the list is not narrowed by code.
    bool numero = false;
    f.codigo.trimmed().toLongLong(&numero);
    if (numero) {
        // A pack scanned or typed by its seven-digit national code finds the
        // stock held under the catalogue's six digits, and the other way round.
        QStringList marcas;
        for (const QString& forma : CodigosDelMedicamento(f.codigo)) {
            // Each form of the code gets its own parameter, numbered by the list's size before it
            // is added. Two forms give "IN (:med0, :med1)", with the values bound as med0 and
            // med1, without the colon.
            const QString marca = QStringLiteral("med%1").arg(marcas.size());
            marcas << u':' + marca;
            params.insert(marca, forma.toLongLong());
        }
        sql += (f.verMedicamentos ? QStringLiteral(" AND I.IdMedicamentoReal IN (")
                                  : QStringLiteral(" AND I.idMedicamento IN ("))
            + marcas.join(QStringLiteral(", ")) + u')';
    }
    // The inventory id comes last so that several packs of one medicine keep a fixed order between
    // queries.
    sql += f.verMedicamentos ? QStringLiteral(" ORDER BY P.refPaciente, I.IdMedicamentoReal, I.idInventario")
                             : QStringLiteral(" ORDER BY P.refPaciente, I.idMedicamento, I.idInventario");
    // These two are compared here and not in SQL because the description is matched against the
    // text as shown, which TextoMedicamentoInventario builds after the read. Both sides are
    // upper-cased, so "garcía" finds "GARCÍA LÓPEZ".
    const QString nombre = f.nombre.toUpper();
    const QString descripcion = f.descripcion.toUpper();
    for (const QVariantMap& r : dm.rows(sql, params)) {
        QVariant id = r.value(QStringLiteral("idMedicamento"));
        QString texto = TextoMedicamentoInventario(r.value(QStringLiteral("DescUsuario")),
                                                   r.value(QStringLiteral("Medicamento")),
                                                   r.value(QStringLiteral("Descripcion")));
        if (f.verMedicamentos) {
            const QVariant real = r.value(QStringLiteral("IdMedicamentoReal"));
            // A line with no real medicine shows code 0. Its R columns are Null too, so its text
            // is built from three empty strings and not from the prescribed medicine's.
            id = real.isNull() ? QVariant(0) : real;
            texto = TextoMedicamentoInventario(r.value(QStringLiteral("DescUsuarioR")),
                                               r.value(QStringLiteral("MedicamentoR")),
                                               r.value(QStringLiteral("DescripcionR")));
        }
        const QString nombrePaciente = r.value(QStringLiteral("Nombre")).toString();
        if (!nombre.isEmpty() && !nombrePaciente.toUpper().contains(nombre))
            continue;
        // Tested on texto after the switch above, so with verMedicamentos the search looks at the
        // real medicine's text.
        if (!descripcion.isEmpty() && !texto.toUpper().contains(descripcion))
            continue;
        const QVariant cad = r.value(QStringLiteral("Caducidad"));
        // Cantidad is what remains of the pack (CantidadRestante). A Null expiry is passed on as
        // Null, without converting it to a date.
        t.append({{QStringLiteral("Categoria"), r.value(QStringLiteral("Categoria")).toString()},
                  {QStringLiteral("RefPaciente"), r.value(QStringLiteral("refPaciente"))},
                  {QStringLiteral("Nombre"), nombrePaciente},
                  {QStringLiteral("IdMedicamento"), id},
                  {QStringLiteral("Medicamento"), texto},
                  {QStringLiteral("Lote"), r.value(QStringLiteral("Lote"))},
                  {QStringLiteral("Caducidad"), cad.isNull() ? QVariant() : QVariant(dbToDateTime(cad))},
                  {QStringLiteral("NSerie"), r.value(QStringLiteral("NSerie"))},
                  {QStringLiteral("Cantidad"), r.value(QStringLiteral("CantidadRestante"))},
                  {QStringLiteral("IdInventario"), r.value(QStringLiteral("idInventario"))},
                  {QStringLiteral("IdPaciente"), r.value(QStringLiteral("idPaciente"))}});
    }
    return t;
}

// Reads the same master table (CodTab 0) that ConsultarInventario joins for the category, so a
// code from this list can be used as its codCategoria. No row for "all" is added; the caller
// expresses that with a negative code.
MemTable CargarCategoriasInventario(TDM& dm)
{
    MemTable t(QStringLiteral("CDSCategorias"));
    t.addField(QStringLiteral("CodCategoria"), FieldType::Integer);
    t.addField(QStringLiteral("Categoria"), FieldType::WideText, 100);
    t.createDataSet();
    for (const QVariantMap& r : dm.rows(QStringLiteral(
             "SELECT Codigo AS Codigo, Descripcion AS Descripcion FROM TabMaestras WHERE CodTab = 0 ORDER BY Codigo")))
        t.append({{QStringLiteral("CodCategoria"), r.value(QStringLiteral("Codigo"))},
                  {QStringLiteral("Categoria"), r.value(QStringLiteral("Descripcion"))}});
    return t;
}

// Sorts by a column and reverses on repeating it: Lote, Lote, Lote gives ascending, descending,
// ascending, and changing to Caducidad starts ascending again. A field the table lacks returns
// false and leaves the remembered column and direction as they were. The memory is in this object,
// not in the table, so calling it again merely to reapply an order would reverse it.
bool OrdenInventario::ordenar(MemTable& t, const QString& campo)
{
    if (!t.hasField(campo))
        return false;
    const bool mismo = m_campo.compare(campo, Qt::CaseInsensitive) == 0;
    // Must be worked out before m_campo is replaced, since mismo refers to the previous column.
    m_descendente = mismo && !m_descendente;
    m_campo = campo;
    // The second list names the fields that run downwards; an empty one means ascending.
    t.setIndex({campo}, m_descendente ? QStringList{campo} : QStringList{});
    return true;
}

// Prints the list with one header per patient and a 5 mm row per pack. The order of datos does not
// matter, because the rows are sorted again here.
labels::Document PrintQRCategoriaStock(const MemTable& datos, const TextosInventario& textos,
                                       const labels::LabelSettings& settings, const QDate& printDate)
{
    using namespace labels;
    // Grouped by the patient itself: two patients of one name keep their
    // own headers.
    auto t = std::make_shared<MemTable>(datos.clone());
    // A group header is due where the group key changes, so all the rows of a patient must be
    // adjacent. Category and reference are the same throughout one patient's rows, and the
    // patient's id then separates two patients who share both. The sort is done on the clone so
    // that the caller's table keeps its own order.
    t->setIndex({QStringLiteral("Categoria"), QStringLiteral("RefPaciente"), QStringLiteral("IdPaciente"),
                 QStringLiteral("IdMedicamento"), QStringLiteral("IdInventario")});
    QorvReport r;
    r.form = QStringLiteral("FQRCategoriaStock");
    // The form's fixed captions are translatable texts keyed by their item.
    const auto caption = [form = r.form](const QString& item, const QString& spanish) {
        return reportCaption(form, item, spanish);
    };
    r.title = Lng(QStringLiteral("CAPTION_INVENTARIO_MEDICAMENTOS"), QStringLiteral("INVENTARIO DE MEDICAMENTOS"));
    r.headerMm = 52;
    r.detailMm = 5;
    r.settings = settings;
    r.printDate = printDate;
    r.titlePt = 16;
    // The three filter lines fall at 26, 32 and 38 mm and the option at 44, ending at 49 mm. That
    // fits the 52 mm of headerMm; a fourth filter line would not.
    r.headerExtra = [textos, caption](BandItems& out, const BandInfo&) {
        const QColor cap = reportSchemeColor(), val = reportValueColor();
        const struct {
            const char* name;
            const char* caption;
            QString value;
        } filas[] = {{"QRCategoria", "CATEGORIA :", textos.categoria},
                     {"QRPaciente", "PACIENTE :", textos.paciente},
                     {"QRMedicamento", "MEDICAMENTO :", textos.medicamento}};
        double y = 26;
        for (const auto& f : filas) {
            // The caption's item name is also its translation key, for example "QRCategoria_L";
            // the value beside it uses the name without the suffix.
            const QString label = QLatin1String(f.name) + QStringLiteral("_L");
            out.push_back(inventarioTexto(label, QRectF(0, y, 35, 5), caption(label, QLatin1String(f.caption)), 9, true,
                                          Qt::AlignLeft, cap));
            out.push_back(
                inventarioTexto(QLatin1String(f.name), QRectF(35, y, 120, 5), f.value, 9, false, Qt::AlignLeft, val));
            y += 6;
        }
        out.push_back(inventarioTexto(QStringLiteral("QROpcion"), QRectF(0, y, 120, 5), textos.opcion, 9, true,
                                      Qt::AlignLeft, cap));
    };
    BandedReport b = makeQorvReport(r);
    b.rowCount = t->rowCount();
    b.groupKey = [t](int row) {
        // The bar keeps the two parts apart: id 1 with reference 23 gives "1|23" and id 12 with
        // reference 3 gives "12|3", which would both read "123" without it.
        return t->value(row, QStringLiteral("IdPaciente")).toString() + u'|'
            + t->value(row, QStringLiteral("RefPaciente")).toString();
    };
    b.groupHeader.heightMm = 17;
    // Name, category and headings end at 6.5, 11.5 and 16.5 mm, just inside the 17 mm band. The
    // values read from info.row are the patient's, equal on each row of the group.
    b.groupHeader.fill = [t, caption](BandItems& out, const BandInfo& info) {
        const QColor cap = reportSchemeColor();
        out.push_back(inventarioTexto(QStringLiteral("QRNombre"), QRectF(0, 1, 110, 5.5),
                                      t->value(info.row, QStringLiteral("Nombre")).toString(), 11, true));
        out.push_back(inventarioTexto(QStringLiteral("QRRefPaciente"), QRectF(110, 1, 80, 5.5),
                                      caption(QStringLiteral("LRefPaciente"), QStringLiteral("PACIENTE "))
                                          + t->value(info.row, QStringLiteral("RefPaciente")).toString(),
                                      9));
        out.push_back(inventarioTexto(QStringLiteral("QRCategoriaGrupo"), QRectF(0, 6.5, 190, 5),
                                      caption(QStringLiteral("LCategoriaGrupo"), QStringLiteral("CATEGORIA "))
                                          + t->value(info.row, QStringLiteral("Categoria")).toString(),
                                      9));
        // Each column starts where the previous one ends, up to 190 mm. These positions are
        // repeated by hand in the detail band and must be changed together; MEDICAMENTO spans two
        // detail items, the code (16 mm) and the text (79 mm).
        const struct {
            const char* t;
            double x, w;
        } cols[] = {{"MEDICAMENTO", 0, 95},
                    {"CANTIDAD", 95, 20},
                    {"CADUCIDAD", 115, 22},
                    {"LOTE", 137, 28},
                    {"Nº SERIE", 165, 25}};
        for (const auto& c : cols) {
            // Read as UTF-8 because of the "º" in "Nº SERIE", which a Latin-1 reading would split
            // into two characters. The heading text itself forms the key, so rewording one also
            // changes the key its translation is looked up by.
            const QString label = QStringLiteral("H_") + QString::fromUtf8(c.t);
            out.push_back(inventarioTexto(label, QRectF(c.x, 12, c.w, 4.5), caption(label, QString::fromUtf8(c.t)), 8,
                                          true, Qt::AlignLeft, cap));
        }
    };
    b.detail.fill = [t](BandItems& out, const BandInfo& info) {
        const int row = info.row;
        const QDateTime cad = t->value(row, QStringLiteral("Caducidad")).toDateTime();
        const QVariant cant = t->value(row, QStringLiteral("Cantidad"));
        out.push_back(inventarioTexto(QStringLiteral("IdMedicamento"), QRectF(0, 0, 16, 4.5),
                                      t->value(row, QStringLiteral("IdMedicamento")).toString(), 8));
        out.push_back(inventarioTexto(QStringLiteral("Medicamento"), QRectF(16, 0, 79, 4.5),
                                      t->value(row, QStringLiteral("Medicamento")).toString(), 8));
        // The box stops at 113 mm although the column runs to 115, which leaves a gap between the
        // right-aligned figure and the expiry date. An unknown quantity prints blank, not as 0.
        out.push_back(inventarioTexto(QStringLiteral("Cantidad"), QRectF(95, 0, 18, 4.5),
                                      cant.isNull() ? QString() : TextoNumero(cant.toDouble()), 8, false,
                                      Qt::AlignRight));
        // A Null expiry gives an invalid date here and prints blank.
        out.push_back(inventarioTexto(QStringLiteral("Caducidad"), QRectF(115, 0, 22, 4.5),
                                      cad.isValid() ? cad.date().toString(QStringLiteral("dd/MM/yyyy")) : QString(),
                                      8));
        out.push_back(inventarioTexto(QStringLiteral("Lote"), QRectF(137, 0, 28, 4.5),
                                      t->value(row, QStringLiteral("Lote")).toString(), 8));
        out.push_back(inventarioTexto(QStringLiteral("NSerie"), QRectF(165, 0, 25, 4.5),
                                      t->value(row, QStringLiteral("NSerie")).toString(), 8));
    };
    Document doc = layoutBanded(b);
    // The document takes the translated heading as its own title.
    doc.title = r.title;
    return doc;
}

} // namespace qorv

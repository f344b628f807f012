/*
 * Turns the validation tables of a load into what the blister screens show: cell counts and part
 * signs, medication lists, warnings, captions and picture names. The functions read the tables
 * they are given and return new values without changing them; the catalogue is reached only
 * through the lookup that DescripcionDesdeCatalogo builds. In ValidationData, cells 1 to 28 are
 * the blister's and 0 is the extra take. CellReview is the one part that keeps state: it notes at
 * construction which cells hold medication, visto marks the cells looked at, and pendientes gives
 * those still to see.
 */
#include "validation/BlisterView.h"

#include "base/Language.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LabelInput.h"
#include "data/LoadPlanningTypes.h"
#include "machine/Fraction.h"

#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <cmath>
#include <map>

namespace qorv {

namespace {

QString quitarFraccion(QString nombre)
{
    // Matches (1/2), (1/4), (1/8) and (1/3) with the space after them, anywhere in the name, and
    // each occurrence is removed.
    static const QRegularExpression prefijos(QStringLiteral("\\(1/[2483]\\) "),
                                             QRegularExpression::CaseInsensitiveOption);
    return nombre.remove(prefijos);
}

void crearListaAlveolo(MemTable& t)
{
    // In the order the grids show them.
    t.clearFields();
    t.addField(QStringLiteral("MedDibu"), FieldType::WideText, 10);
    t.addField(QStringLiteral("Cantidad"), FieldType::Float);
    t.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    t.addField(QStringLiteral("Medicamento"), FieldType::WideText, 75);
    t.addField(QStringLiteral("Descripcion"), FieldType::WideText, 50);
    t.addField(QStringLiteral("iaviso"), FieldType::Integer);
    t.addField(QStringLiteral("Laviso"), FieldType::WideText, 100);
    t.createDataSet();
}

// The name the load list gives a medication, else `otro`.
QString nombreEnCarga(const MemTable& recarga, int idMedicamento, const QString& otro)
{
    // The ids of the load list are read as trimmed text and compared as numbers; the first
    // matching line gives the name.
    for (int i = 0; i < recarga.rowCount(); ++i)
        if (recarga.value(i, QStringLiteral("idmedicamento")).toString().trimmed().toInt() == idMedicamento)
            return recarga.value(i, QStringLiteral("Descmedicamento")).toString();
    return otro;
}

double sumaPorciones(const MemTable& t)
{
    // A table without the Porciones column counts as zero pieces instead of failing in the sum.
    return t.hasField(QStringLiteral("Porciones")) ? t.sum(QStringLiteral("Porciones")) : 0.0;
}

} // namespace

QString TextoCuentaAlveolo(const MemTable& celda)
{
    if (celda.isEmpty())
        return {};
    // Padded to two places: 7 gives " 7" and 12 gives "12". Only a cell without rows has no text;
    // one whose pieces sum to zero shows " 0".
    const long long n = std::llround(sumaPorciones(celda));
    return QString::number(n).rightJustified(2, QLatin1Char(' '));
}

QString TextoCuentaCentro(const MemTable& tomaExtra)
{
    const double s = sumaPorciones(tomaExtra);
    // The margin keeps the rounding residue of added fractions from showing as a tiny number in
    // place of a blank.
    if (std::abs(s) < 1e-9)
        return {};
    return QLocale().toString(s, 'g', 6);
}

namespace {

// The sizes a tablet is cut into, largest first, with the sign a badge
// shows; kept apart by far more than a stored double's error.
struct Parte {
    double tamano;
    const char* signo;
};
// Positions matter: indiceParte returns them, the counts are indexed by them, deducirPartes lists
// them by number and badges follow their order. Reordering this table means changing that list
// too.
constexpr std::array<Parte, 6> kPartes{{{3.0 / 4, "\u00BE"},
                                        {2.0 / 3, "\u2154"},
                                        {1.0 / 2, "\u00BD"},
                                        {1.0 / 3, "\u2153"},
                                        {1.0 / 4, "\u00BC"},
                                        {1.0 / 8, "\u215B"}}};

int indiceParte(double tamano)
{
    // The closest sizes, such as 3/4 and 2/3, are about 0.083 apart, so no value can fit two of
    // them, while a third stored as 0.33 is still found.
    for (size_t k = 0; k < kPartes.size(); ++k)
        if (std::abs(tamano - kPartes[k].tamano) < 0.02)
            return int(k);
    // Whole tablets and sizes outside the table end here.
    return -1;
}

// The part pieces of a row that does not say which of its pieces are parts
// (a table put together by hand): whole tablets and pieces of one size, the
// sizes a line is cut into most often tried first.
void deducirPartes(double pastillas, double piezas, std::array<qint64, kPartes.size()>& cuenta)
{
    const qint64 n = std::llround(piezas);
    if (n <= 0 || pastillas <= 0)
        return;
    // These are 1/2, 1/4, 1/3, 2/3, 1/8 and 3/4. The order decides when several fit: 1.5 pills in
    // 3 pieces could be three halves or one whole and two quarters, and the halves win.
    for (const size_t k : std::initializer_list<size_t>{2, 4, 3, 1, 5, 0}) {
        // w wholes and n - w pieces of this size make the pills.
        const double t = kPartes[k].tamano;
        // Solves w + (n - w) * t = pills. For 2.25 pills in 3 pieces, halves give w = 1.5 and are
        // refused; quarters give w = 2, so two wholes and one quarter.
        const double w = (pastillas - double(n) * t) / (1.0 - t);
        const qint64 enteras = std::llround(w);
        // At least one piece must be a part. For 2 pills in 2 pieces each size gives w = 2, equal
        // to n, so whole tablets get no sign.
        if (std::abs(w - double(enteras)) < 0.02 && enteras >= 0 && enteras < n) {
            cuenta[k] += n - enteras;
            return;
        }
    }
}

} // namespace

QString PartesAlveolo(const MemTable& celda)
{
    std::array<qint64, kPartes.size()> cuenta{};
    const bool anotadas = celda.hasField(QStringLiteral("PiezasParte"));
    for (int i = 0; i < celda.rowCount(); ++i) {
        // A missing column and an empty text are treated alike: the parts are then deduced from
        // pills and pieces.
        const QString partes = anotadas ? celda.value(i, QStringLiteral("PiezasParte")).toString() : QString();
        if (partes.isEmpty()) {
            deducirPartes(celda.value(i, QStringLiteral("Cantidad")).toDouble(),
                          celda.value(i, QStringLiteral("Porciones")).toDouble(), cuenta);
            continue;
        }
        // Pieces of a size that is not in kPartes are left out of the badge.
        for (const auto& [tamano, n] : LeerPiezasParte(partes))
            if (const int k = indiceParte(tamano.toDouble()); k >= 0)
                cuenta[size_t(k)] += n;
    }
    // Each size once, with how many pieces of it when more than one: the
    // count of pieces less these is the whole tablets.
    QStringList signos;
    // Three halves and one quarter give "3×½+¼"; a cell with no parts gives an empty text.
    for (size_t k = 0; k < kPartes.size(); ++k)
        if (cuenta[k] > 0)
            signos << (cuenta[k] > 1 ? QString::number(cuenta[k]) + u'\u00D7' : QString())
                    + QString::fromUtf8(kPartes[k].signo);
    return signos.join(u'+');
}

MemTable ListaEmblistable(const MemTable& recarga, const std::array<MemTable, 29>& celdas)
{
    MemTable lista(QStringLiteral("CDSSPD"));
    lista.addField(QStringLiteral("MedDibu"), FieldType::WideText, 10);
    lista.addField(QStringLiteral("Cantidad"), FieldType::Float);
    lista.addField(QStringLiteral("IDMedicamento"), FieldType::Integer);
    lista.addField(QStringLiteral("Medicamento"), FieldType::WideText);
    lista.createDataSet();
    // Summed exactly: thirds and eighths of many cells make whole tablets.
    std::map<int, Fraction> total;
    // All 29 tables are added up before the list is built, so each row can take its final quantity
    // at once.
    for (const MemTable& celda : celdas)
        for (int i = 0; i < celda.rowCount(); ++i)
            total[celda.value(i, QStringLiteral("Idmedicamento")).toInt()] += unidadesExactas(
                celda.value(i, QStringLiteral("Cantidad")).toDouble());
    // The load list decides the rows and their order: a medication found in the cells but not in
    // that list gets no row.
    for (int i = 0; i < recarga.rowCount(); ++i) {
        const int id = recarga.value(i, QStringLiteral("idmedicamento")).toString().trimmed().toInt();
        // A medication with several load lines appears once, under the name of its first line; its
        // total already covers all the cells.
        if (lista.locate({QStringLiteral("IDMedicamento")}, {id}) >= 0)
            continue;
        lista.append({{QStringLiteral("IDMedicamento"), id},
                      {QStringLiteral("Medicamento"),
                       quitarFraccion(recarga.value(i, QStringLiteral("Descmedicamento")).toString())},
                      {QStringLiteral("Cantidad"), total[id].toDouble()}});
    }
    return lista;
}

QString TextoAvisos(const QVariantMap& fila, int* iaviso)
{
    auto flag = [&](const char* name) { return rowValue(fila, QLatin1String(name)).toInt() != 0; };
    auto texto = [&](const char* name) { return rowValue(fila, QLatin1String(name)).toString(); };
    QStringList lineas;
    // The flag alone is not enough: without a text this warning would add a blank line.
    if (flag("IAviso") && !texto("LAviso").isEmpty())
        lineas << texto("LAviso");
    if (flag("IAvisoMP"))
        lineas << Lng(QStringLiteral("CAPTION_MANIPULAR_PRECAUCION"),
                      QStringLiteral("¡¡¡ MANIPULAR CON PRECAUCION !!!"));
    const bool bli = flag("IAvisoBli");
    if (bli)
        lineas << Lng(QStringLiteral("CAPTION_INFO_BLISTER"), QStringLiteral("¡¡¡ MEDICACION EMBLISTADA!!!"));
    // Reports only the blistered-medication flag; the other two warnings appear in the text but
    // leave this at 0.
    if (iaviso)
        *iaviso = bli ? 1 : 0;
    return lineas.join(QLatin1Char('\n'));
}

DescriptionLookup DescripcionDesdeCatalogo(TDM& dm)
{
    // The lookup holds a reference to dm, so it must not outlive it. Each call runs a query, which
    // means one per row in the lists below.
    return [&dm](int id) {
        const std::vector<QVariantMap> rows = dm.rows(
            QStringLiteral("SELECT Descripcion, DescUsuario FROM Medicamento WHERE idMedicamento = :i"),
            {{QStringLiteral("i"), id}});
        if (rows.empty())
            return QString();
        const QString propia = rowValue(rows.front(), QStringLiteral("DescUsuario")).toString();
        // The user's own description wins unless it is blank; the catalogue's is the fallback.
        return propia.trimmed().isEmpty() ? rowValue(rows.front(), QStringLiteral("Descripcion")).toString() : propia;
    };
}

MemTable ListaAlveolo(const MemTable& celda, const MemTable& recarga, const DescriptionLookup& descripcion)
{
    MemTable lista(QStringLiteral("CDSAlveolo"));
    crearListaAlveolo(lista);
    for (int i = 0; i < celda.rowCount(); ++i) {
        const QVariantMap fila = celda.row(i);
        const int id = celda.value(i, QStringLiteral("Idmedicamento")).toInt();
        int iaviso = 0;
        const QString avisos = TextoAvisos(fila, &iaviso);
        // The load list's name is preferred and the cell's own is used when the medication is not
        // there. Without a lookup the description stays empty.
        lista.append({{QStringLiteral("IDMedicamento"), id},
                      {QStringLiteral("Medicamento"),
                       nombreEnCarga(recarga, id, celda.value(i, QStringLiteral("Medicamento")).toString())},
                      {QStringLiteral("Cantidad"), celda.value(i, QStringLiteral("Cantidad"))},
                      {QStringLiteral("Descripcion"), descripcion ? descripcion(id) : QString()},
                      {QStringLiteral("iaviso"), iaviso},
                      {QStringLiteral("Laviso"), avisos}});
    }
    return lista;
}

MemTable ListaTomaExtra(const MemTable& recarga, const DescriptionLookup& descripcion)
{
    MemTable lista(QStringLiteral("CDSAlveolo"));
    crearListaAlveolo(lista);
    for (int i = 0; i < recarga.rowCount(); ++i) {
        // Only lines flagged Toma5 belong to the extra take. They come straight from the load
        // list, so no name search is needed here.
        if (!recarga.value(i, QStringLiteral("Toma5")).toBool())
            continue;
        const QVariantMap fila = recarga.row(i);
        const int id = recarga.value(i, QStringLiteral("idmedicamento")).toString().trimmed().toInt();
        int iaviso = 0;
        const QString avisos = TextoAvisos(fila, &iaviso);
        lista.append({{QStringLiteral("IDMedicamento"), id},
                      {QStringLiteral("Medicamento"), recarga.value(i, QStringLiteral("Descmedicamento"))},
                      {QStringLiteral("Cantidad"), recarga.value(i, QStringLiteral("Cantidad"))},
                      {QStringLiteral("Descripcion"), descripcion ? descripcion(id) : QString()},
                      {QStringLiteral("iaviso"), iaviso},
                      {QStringLiteral("Laviso"), avisos}});
    }
    return lista;
}

std::array<bool, 29> AlveolosConMedicamento(const ValidationData& datos, int idMedicamento, const QString& campo)
{
    std::array<bool, 29> marcas{};
    for (int n = 0; n <= 28; ++n) {
        const MemTable& t = datos.celda(n);
        if (!t.hasField(campo))
            continue;
        // Null is tested first because it reads as 0 and would match a medication id of 0. The
        // scan of a cell stops at its first match.
        for (int i = 0; i < t.rowCount() && !marcas[n]; ++i)
            marcas[n] = !t.value(i, campo).isNull() && t.value(i, campo).toInt() == idMedicamento;
    }
    return marcas;
}

// Gives 2, 3, 4 or 8 for the denominator, 5 for three quarters, and 1 for the rest. Only amounts
// below one tablet are told apart: 1.5 becomes 150 and gives 1.
int TipoFraccion(double cantidad)
{
    // Counts are kept exact (a third is 0.333...); the design compared the
    // text with two decimals, which is what rounding to hundredths keeps.
    switch (int(std::lround(cantidad * 100))) {
    case 50:
        return 2;
    case 25:
        return 4;
    // Three quarters need a number of their own, as 4 already means one quarter.
    case 75:
        return 5;
    case 33:
    // Two thirds round to 67, and 66 catches a value cut to 0.66; both share type 3 with one
    // third.
    case 66:
    case 67:
        return 3;
    // 0.125 times 100 is 12.5, which lround takes to 13; 12 catches a value cut to 0.12.
    case 12:
    case 13:
        return 8;
    default:
        return 1;
    }
}

QString NombreToma(int toma)
{
    switch (toma) {
    case 1:
        return Lng(QStringLiteral("STR_CDESAYUNO"), QStringLiteral("DESAYUNO"));
    case 2:
        return Lng(QStringLiteral("STR_CCOMIDA"), QStringLiteral("COMIDA"));
    case 3:
        // Take 3 is CENA under the key STR_CMERIENDA, and take 4 is NOCHE under STR_CCENA: go by
        // the take number, not by the key's name.
        return Lng(QStringLiteral("STR_CMERIENDA"), QStringLiteral("CENA"));
    case 4:
        return Lng(QStringLiteral("STR_CCENA"), QStringLiteral("NOCHE"));
    default:
        return {};
    }
}

QString NombreDia(int dia)
{
    static const char* const claves[] = {"STR_CLUNES",   "STR_CMARTES", "STR_CMIERCOLES", "STR_CJUEVES",
                                         "STR_CVIERNES", "STR_CSABADO", "STR_CDOMINGO"};
    static const char* const nombres[] = {"LUNES", "MARTES", "MIERCOLES", "JUEVES", "VIERNES", "SABADO", "DOMINGO"};
    // Days count from 0 for Monday; the check also keeps the index inside both arrays.
    if (dia < 0 || dia > 6)
        return {};
    return Lng(QLatin1String(claves[dia]), QLatin1String(nombres[dia]));
}

MemTable CargarDiasTomas(const QDate& inicio, const QDate& fin, int toma)
{
    MemTable t(QStringLiteral("CDSTomas"));
    t.addField(QStringLiteral("ID"), FieldType::Integer);
    t.addField(QStringLiteral("StrDia"), FieldType::WideText);
    t.addField(QStringLiteral("StrToma"), FieldType::WideText);
    t.createDataSet();
    const QString nombre = NombreToma(toma);
    // Each cell is one day of the same take, and cell i falls on inicio + i - 1. A load of 10 days
    // dates cells 1 to 10 and leaves 11 to 28 blank; an invalid date leaves all 28 blank.
    int i = 1;
    // A load longer than the blister's 28 cells keeps its first 28 days.
    for (; inicio.isValid() && fin.isValid() && i <= 28 && inicio.addDays(i - 1) <= fin; ++i)
        t.append({{QStringLiteral("ID"), i},
                  {QStringLiteral("StrDia"), inicio.addDays(i - 1).toString(QStringLiteral("dd/MM/yyyy"))},
                  {QStringLiteral("StrToma"), nombre}});
    // The blank rows bring the table to 28, so CaptionAlveolo finds each cell and does not give an
    // unused one a weekday caption.
    for (; i <= 28; ++i)
        t.append(
            {{QStringLiteral("ID"), i}, {QStringLiteral("StrDia"), QString()}, {QStringLiteral("StrToma"), QString()}});
    return t;
}

QString CaptionAlveolo(int alveolo, const MemTable* diasTomas)
{
    if (alveolo < 1 || alveolo > 28)
        return Lng(QStringLiteral("STR_TOMAEXTRA"), QStringLiteral("TOMA EXTRA"));
    if (diasTomas) {
        const int r = diasTomas->locate({QStringLiteral("ID")}, {alveolo});
        if (r >= 0)
            return diasTomas->value(r, QStringLiteral("StrDia")).toString() + QLatin1Char(' ')
                + diasTomas->value(r, QStringLiteral("StrToma")).toString();
    }
    // Without a dated row the cells run four takes to a day: cell 6 gives 5 / 4 = 1, MARTES, and 5
    // % 4 + 1 = 2, COMIDA.
    return NombreDia((alveolo - 1) / 4) + QLatin1Char(' ') + NombreToma((alveolo - 1) % 4 + 1);
}

BlisterPictures ImagenesBlister(int idioma, bool cargaDeUnaToma, bool dispositivo)
{
    // A single-take load or a device comes before the language and uses one picture for both
    // places.
    if (cargaDeUnaToma || dispositivo)
        return {QStringLiteral("Qorv_BLIS_Dosarion_DEVICE.jpg"), QStringLiteral("Qorv_BLIS_Dosarion_DEVICE.jpg")};
    QString sufijo;
    switch (idioma) {
    case 0:
        sufijo = QStringLiteral("ESP");
        break;
    case 1:
        sufijo = QStringLiteral("PT");
        break;
    case 2:
        sufijo = QStringLiteral("FR");
        break;
    case 4:
        sufijo = QStringLiteral("IT");
        break;
    // Any other language number, 3 included, gets the English pictures.
    default:
        sufijo = QStringLiteral("EN");
        break;
    }
    return {QStringLiteral("Qorv_BLIS_D_%1.jpg").arg(sufijo), QStringLiteral("Qorv_BLIS_A_%1.jpg").arg(sufijo)};
}

BlisterPages ElegirPaginas(bool hayMaquina, int tipoBlister, bool forma21)
{
    // With a machine the ring is used whatever tipoBlister says; forma21 plays no part in the
    // calendar.
    if (hayMaquina || tipoBlister == 0)
        return forma21 ? BlisterPages::Ring21 : BlisterPages::Ring28;
    return BlisterPages::Calendar;
}

CellReview::CellReview(const ValidationData& datos)
{
    // This is a snapshot: datos is not kept, so after its cells change a new CellReview is needed.
    for (int n = 0; n <= 28; ++n)
        m_conMedicamento[n] = !datos.celda(n).isEmpty();
}

void CellReview::visto(int alveolo)
{
    // Numbers outside 0 to 28 are ignored, and marking a cell without medication has no effect on
    // what is pending.
    if (alveolo >= 0 && alveolo <= 28)
        m_visto[alveolo] = true;
}

QList<int> CellReview::pendientes() const
{
    QList<int> out;
    for (int n = 1; n <= 28; ++n)
        if (m_conMedicamento[n] && !m_visto[n])
            out << n;
    // The extra take is cell 0 but is listed last, after the blister's own cells. An empty list
    // means that each cell with medication has been seen.
    if (m_conMedicamento[0] && !m_visto[0])
        out << 0;
    return out;
}

} // namespace qorv

/*
 * Turns a load's print tables into the medication lists of the labels, either as sorted rows or as
 * text lines in fixed columns. The row list takes the medication outside the blister as it stands,
 * then splits the blistered rows by posology line, drops repeats and gives each the total of its
 * lot. That total needs a full pass over the table before the first row is built. The text lines
 * come from the blistered table alone and follow the country and print settings.
 */
#include "labels/LotList.h"

#include "base/Language.h"
#include "data/MemTable.h"
#include "labels/LabelText.h"
#include "labels/LayoutSupport.h"

#include <QHash>

#include <algorithm>

namespace qorv::labels {

using namespace detail;

namespace {

// The warning lines of a load line: its own text, then the two flags (a
// flag is set when 1; on blistered lines when not 0).
QStringList lotListWarnings(const MemTable& t, int r, bool anyNonZero)
{
    // The two modes part on values such as 2 or -1, which set a flag for blistered lines only. A
    // null or non-numeric value converts to 0 and leaves the flag unset in both.
    const auto set = [&](const char* flag) {
        const int v = t.value(r, QLatin1String(flag)).toInt();
        return anyNonZero ? v != 0 : v == 1;
    };
    QStringList out;
    if (set("Iaviso"))
        out << str(t, r, "LAviso");
    if (set("IavisoMP"))
        out << Lng(QStringLiteral("CAPTION_MANIPULAR_PRECAUCION"), QStringLiteral("¡¡¡ MANIPULAR CON PRECAUCION !!!"));
    if (set("IavisoBli"))
        out << Lng(QStringLiteral("CAPTION_INFO_BLISTER"), QStringLiteral("¡¡¡ MEDICACION EMBLISTADA!!!"));
    return out;
}

} // namespace

QString sinPrimeraPalabra(const QString& medicamento)
{
    // "123456 NAME 100" gives "NAME 100". Just one blank is dropped, so a second one stays at the
    // front of the result.
    const int i = medicamento.indexOf(u' ');
    return i < 0 ? QString() : medicamento.mid(i + 1);
}

QStringList lineasMedicamentosResumen(const LabelContext& ctx)
{
    QStringList out;
    const MemTable* t = ctx.input().CDSRecarga;
    if (!t)
        return out;
    const LabelSettings& s = ctx.settings();
    const bool pais3 = s.Pais == QLatin1String("3");
    forEachPosologyLine(*t, [&](int r, const QString& id, const QString& linea, double total) {
        QString nombre = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
        const bool hasTotal = total != 0;
        // Country "3" drops the code whatever iprintCNlabel says; elsewhere the code goes only
        // when that setting is 0. The code is removed before the total is put in front, so that
        // QuitarCodigo sees the name without a quantity.
        if (pais3) {
            nombre = QuitarCodigo(nombre, id).trimmed();
            if (hasTotal)
                nombre = cantidadDelante(cantidadTexto(total), nombre);
        } else if (s.iprintCNlabel == 0) {
            nombre = QuitarCodigo(nombre, id).trimmed();
        }
        const QString poso = linea.leftJustified(20);
        // This choice does not look at the country, so for country "3" the total can stand both
        // before the name and here.
        const QString tail = (s.iprintv16 == 1 || !hasTotal) ? poso
                                                             : cantidadAntesDePosologia(cantidadTexto(total), poso);
        // Every column whole: what it cannot hold goes on under it.
        out << fixedColumns({{nombre, 28, QStringLiteral("   ")},
                             {str(*t, r, "descripcion"), 19, QStringLiteral("  ")},
                             {tail.leftJustified(19), 19, {}}});
    });
    return out;
}

std::vector<LotListRow> listaMedicamentosLote(const LabelContext& ctx)
{
    std::vector<LotListRow> rows;
    // These rows keep their posology text whole and leave lot, expiry and quantity at their
    // defaults.
    if (const MemTable* t = ctx.input().CDSOtros) {
        for (int r = 0; r < t->rowCount(); ++r) {
            LotListRow row;
            row.spd = 0;
            row.idMedicamento = str(*t, r, "idmedicamento");
            row.medicamento = str(*t, r, "medicamento");
            row.descripcion = str(*t, r, "descripcion");
            row.posologia = str(*t, r, "posologia");
            row.descMedi = sinPrimeraPalabra(row.medicamento);
            row.avisos = lotListWarnings(*t, r, false);
            rows.push_back(row);
        }
    }
    if (const MemTable* t = ctx.input().CDSRecarga) {
        // The QChar(1) between the parts keeps different triples apart: without it "12" + "3" and
        // "1" + "23" would add up under one key.
        const auto lotKey = [&](int r) {
            return str(*t, r, "idmedicamento") + QChar(1) + str(*t, r, "lote") + QChar(1) + str(*t, r, "caducidad");
        };
        // Summed in a pass of its own because a lot can come back further down: with quantities 10
        // and 5, the first row built must already show 15.
        QHash<QString, double> totals;
        for (int r = 0; r < t->rowCount(); ++r)
            totals[lotKey(r)] += t->value(r, QStringLiteral("Cantidad")).toDouble();
        QStringList printed;
        // A table row for which posologyLines yields nothing adds no list row, yet its quantity
        // still counts in the total.
        for (int r = 0; r < t->rowCount(); ++r) {
            // One row per posology line, showing that line: a row never
            // repeats the whole text of several lines.
            for (const QString& linea : posologyLines(str(*t, r, "posologia"))) {
                // The line goes into the key as FormatearFraccion writes it, so two spellings it
                // formats alike count as one. The row that is kept shows the line as first met,
                // with that table row's description and warnings.
                const QString key = str(*t, r, "idmedicamento") + u'-' + FormatearFraccion(linea) + u'-'
                    + str(*t, r, "lote") + u'-' + str(*t, r, "caducidad");
                if (ListaContieneTexto(printed, key))
                    continue;
                printed << key;
                LotListRow row;
                row.spd = 1;
                row.idMedicamento = str(*t, r, "idmedicamento");
                row.medicamento = QuitarPrefijosPorcion(str(*t, r, "medicamento"));
                row.descripcion = str(*t, r, "descripcion");
                row.posologia = linea;
                row.lote = str(*t, r, "lote");
                row.caducidad = str(*t, r, "caducidad");
                // Each posology line of a lot repeats the same total, so this column must not be
                // summed over the rows.
                row.cantidad = totals.value(lotKey(r));
                row.descMedi = sinPrimeraPalabra(row.medicamento);
                row.avisos = lotListWarnings(*t, r, true);
                rows.push_back(row);
            }
        }
    }
    // Being stable, the sort leaves rows of equal name in table order, which keeps a medication's
    // posology lines in their sequence. A name without a blank has an empty sort key and comes
    // first in its group.
    std::stable_sort(rows.begin(), rows.end(), [](const LotListRow& a, const LotListRow& b) {
        if (a.spd != b.spd)
            return a.spd < b.spd;
        return a.descMedi.compare(b.descMedi, Qt::CaseInsensitive) < 0;
    });
    return rows;
}

} // namespace qorv::labels

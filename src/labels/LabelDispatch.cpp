/*
 * Picks the label layouts for a pharmacy load and carries the print through to the printer. The
 * public print methods each hand run() a small function that chooses the layouts; run() reads the
 * load, resolves its template and design, calls that function, checks that the layouts exist,
 * fills the print tables once, makes the documents and then prints them. Layout routines are
 * reached by name through one process-wide registry, which has to hold the built-in layouts before
 * a lookup. A print ends as one DispatchResult, with its outcome, the message shown and the number
 * of documents printed.
 */
#include "labels/LabelDispatch.h"
#include "rules/PosologyText.h"

#include "base/Language.h"
#include "base/Log.h"
#include "base/db/Database.h"
#include "data/DataModule.h"
#include "data/LabelInput.h"
#include "data/Layouts.h"
#include "data/Lopd.h"
#include "labels/LabelText.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <mutex>

namespace qorv::labels {
namespace {

// Keeping the table inside a function means it is built on first use, so a registration from
// another file's static initialiser finds it ready. Nothing here locks it, so registering while
// another thread looks layouts up must be avoided.
QHash<QString, LayoutRoutine>& registry()
{
    static QHash<QString, LayoutRoutine> r;
    return r;
}

// Sets the three fields that layout choices vary; the others, such as designId and usedPositions,
// keep the defaults of LayoutCall until the caller or run() sets them.
LayoutCall call(const char* routine, bool preview = false, bool withLabelBlock = true)
{
    LayoutCall c;
    c.routine = QLatin1String(routine);
    c.preview = preview;
    c.withLabelBlock = withLabelBlock;
    return c;
}

// The order of the calls is kept to the end: run() makes and prints the documents in this order.
LayoutChoice print(std::initializer_list<LayoutCall> calls)
{
    LayoutChoice c;
    c.kind = LayoutChoice::Kind::Print;
    c.calls = calls;
    return c;
}

// For the outcomes that carry no calls, such as Refuse, Nothing and Summary. Summary gets its call
// later, in run().
LayoutChoice kind(LayoutChoice::Kind k)
{
    LayoutChoice c;
    c.kind = k;
    return c;
}

// Templates that print the same whatever the load type.
const char* fixedRoutine(const QString& t)
{
    // The match is exact, letter case included. Routine numbers do not follow template numbers:
    // "Dosarion-m.001" goes to ImprimirEtiquetas002, and "Dosarion-m.005 (1)" to
    // ImprimirEtiquetasPrototipo5 while "(2)" goes to ImprimirEtiquetasPrototipo4, so a pair must
    // not be "corrected" by its name.
    static const QHash<QString, const char*> table = {
        {QStringLiteral("Dosarion-m.000"), "ImprimirEtiquetas"},
        {QStringLiteral("Dosarion-m.001"), "ImprimirEtiquetas002"},
        {QStringLiteral("Dosarion-m.002"), "ImprimirEtiquetas003"},
        {QStringLiteral("Dosarion-m.003"), "ImprimirEtiquetas004"},
        {QStringLiteral("Dosarion-m.005 (1)"), "ImprimirEtiquetasPrototipo5"},
        {QStringLiteral("Dosarion-m.005 (2)"), "ImprimirEtiquetasPrototipo4"},
        {QStringLiteral("Dosarion-m.005 (3)"), "ImprimirEtiquetasM005_3"},
        {QStringLiteral("Dosarion-UK"), "ImprimirEtiquetasUK"},
    };
    // A null result tells chooseLayout that the template is not in the table and must go on to the
    // tests that look at the load type.
    return table.value(t, nullptr);
}

// A printed document as the pharmacy knows it, in the program's words: the
// job names printers show ("Label", "Label Completo") mean nothing to them.
QString documentName(const QString& routine, const QString& plantilla)
{
    struct Name {
        const char* routine;
        const char* key;
        const char* spanish;
    };
    // The two A4 routines share one key and one name on purpose of the result: whichever of them
    // chooseLayout takes, the user reads the same document name. The texts hold accented letters
    // as UTF-8, hence fromUtf8 below.
    static const Name names[] = {
        {"ImprimirResumenCompleto", "CAPTION_LISTADO_RESUMEN_DETALLADO", "LISTADO RESUMEN DETALLADO DEL BLISTER"},
        {"ImprimirListadoEtiquetas", "CAPTION_LISTADO_ETIQUETA_RESUMEN", "LISTADO ETIQUETA RESUMEN"},
        {"ImprimirListadoUSA", "CAPTION_DOC_LISTADO_TARJETAS", "LISTADO DE MEDICACIÓN EN TARJETAS"},
        {"ImprimirEtiquetasUSA", "CAPTION_DOC_ETIQUETA_BLISTER", "ETIQUETA DEL BLISTER"},
        {"ImprimirEtiquetaTapaRedonda", "CAPTION_DOC_ETIQUETA_TAPA_REDONDA", "ETIQUETA TAPA REDONDA"},
        {"ImprimirEtiquetaTapaCuadrada", "CAPTION_DOC_ETIQUETA_TAPA_CUADRADA", "ETIQUETA TAPA CUADRADA"},
        {"ImprimirEtiquetaCinta", "CAPTION_DOC_ETIQUETA_CINTA", "ETIQUETA CINTA"},
        {"ImprimirEtiquetaCintaApli", "CAPTION_DOC_ETIQUETA_CINTA_APLI", "ETIQUETA CINTA APLICADOR"},
        {"ImprimirEtiquetaDispositivo", "CAPTION_DOC_ETIQUETA_DISPOSITIVO", "ETIQUETA DISPOSITIVO"},
        {"ImprimirEtiquetaPrototipo", "CAPTION_DOC_ETIQUETA_PROTOTIPO", "ETIQUETA PROTOTIPO"},
        {"ImprimirEtiquetaPrototipoPequena", "CAPTION_DOC_ETIQUETA_PROTOTIPO_PEQUENA", "ETIQUETA PROTOTIPO PEQUEÑA"},
        {"ImprimirEtiquetaA4Redonda", "CAPTION_DOC_ETIQUETA_A4", "ETIQUETA IMPRIMIBLE A4"},
        {"ImprimirEtiquetaBDinamica", "CAPTION_DOC_ETIQUETA_A4", "ETIQUETA IMPRIMIBLE A4"},
    };
    for (const Name& n : names)
        if (routine == QLatin1String(n.routine))
            return Lng(QLatin1String(n.key), QString::fromUtf8(n.spanish));
    // The other layouts are the load's labels in the template the pharmacy chose.
    const QString labels = Lng(QStringLiteral("CAPTION_DOC_ETIQUETAS_RECARGA"),
                               QStringLiteral("ETIQUETAS DE LA RECARGA"));
    // With the Spanish text, template "Dosarion-m.003" gives "ETIQUETAS DE LA RECARGA
    // (Dosarion-m.003)"; a blank template leaves out the brackets.
    return plantilla.trimmed().isEmpty() ? labels : labels + QStringLiteral(" (") + plantilla.trimmed() + u')';
}

} // namespace

// A second registration under the same name replaces the first. To replace a built-in layout,
// register after the built-ins are in, for example once a LabelDispatcher exists; registered
// earlier, the replacement would itself be overwritten when they are added.
void registerLayout(const QString& routine, LayoutRoutine layout)
{
    registry().insert(routine, std::move(layout));
}

// Returns null for an unknown name. The pointer leads into the hash, so use it at once and do not
// keep it across a registerLayout call, which may move the entries.
const LayoutRoutine* findLayout(const QString& routine)
{
    registerBuiltInLayouts();
    const auto it = registry().constFind(routine);
    return it == registry().constEnd() ? nullptr : &it.value();
}

void registerBuiltInLayouts()
{
    static std::once_flag once;
    // This block must go through registerLayout and not through findLayout, which calls
    // registerBuiltInLayouts again and would wait on the same once_flag. Each lambda adapts one
    // layout to the common signature and passes on just the LayoutCall fields that layout takes; a
    // field set for another layout is ignored.
    std::call_once(once, [] {
        registerLayout(QStringLiteral("ImprimirEtiquetas"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetas(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetas002"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetas002(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetas003"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetas003(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetas004"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetas004(c); });
        registerLayout(QStringLiteral("ImprimirResumenCompleto"), [](LabelContext& c, const LayoutCall& call) {
            return ImprimirResumenCompleto(c, call.preview);
        });
        registerLayout(QStringLiteral("ImprimirEtiquetaA4Redonda"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetaA4Redonda(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetaBDinamica"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetaBDinamica(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetasPrototipo5"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetasPrototipo5(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetasM005_3"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetasM005_3(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetasPrototipo4"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetasPrototipo4(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetasUK"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetasUK(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetasUSA"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetasUSA(c); });
        registerLayout(QStringLiteral("ImprimirListadoUSA"),
                       [](LabelContext& c, const LayoutCall& call) { return ImprimirListadoUSA(c, call.preview); });
        registerLayout(QStringLiteral("ImprimirEtiquetaTapaRedonda"), [](LabelContext& c, const LayoutCall& call) {
            return ImprimirEtiquetaTapaRedonda(c, call.preview, call.withLabelBlock);
        });
        registerLayout(QStringLiteral("ImprimirEtiquetaTapaCuadrada"), [](LabelContext& c, const LayoutCall& call) {
            return ImprimirEtiquetaTapaCuadrada(c, call.preview);
        });
        registerLayout(QStringLiteral("ImprimirEtiquetasDosarionm1"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetasDosarionm1(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetasE002"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetasE002(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetaDispositivo"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetaDispositivo(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetaPrototipo"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetaPrototipo(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetaPrototipoPequena"),
                       [](LabelContext& c, const LayoutCall&) { return ImprimirEtiquetaPrototipoPequena(c); });
        registerLayout(QStringLiteral("ImprimirEtiquetaCinta"),
                       [](LabelContext& c, const LayoutCall& call) { return ImprimirEtiquetaCinta(c, call.preview); });
        // usedPositions is filled in by run() from the user's answer before this is called, so the
        // layout knows how many label positions of the sheet are already gone.
        registerLayout(QStringLiteral("ImprimirEtiquetaCintaApli"), [](LabelContext& c, const LayoutCall& call) {
            return ImprimirEtiquetaCintaApli(c, call.preview, call.usedPositions);
        });
        registerLayout(QStringLiteral("ImprimirListadoEtiquetas"), [](LabelContext& c, const LayoutCall& call) {
            return ImprimirListadoEtiquetas(c, call.preview);
        });
        registerLayout(QStringLiteral("ImprimirEtiquetaDinamica"), [](LabelContext& c, const LayoutCall& call) {
            return ImprimirEtiquetaDinamica(c, call.designId);
        });
    });
}

// The first matching test wins, so the order is part of the rule: country, then the load's toma,
// then the template, then the load type, then the pharmacy's own design. For example, pais "9"
// prints its two documents even when toma is 3 and the template is "Completo".
LayoutChoice chooseLayout(const DispatchFacts& f)
{
    if (f.pais == QLatin1String("9"))
        return print({call("ImprimirEtiquetasUSA"), call("ImprimirListadoUSA", false)});
    // A load with a toma other than 0 gets an A4 label whatever its template says; modoTodo
    // decides which of the two.
    if (f.toma != 0)
        return print({call(f.modoTodo ? "ImprimirEtiquetaBDinamica" : "ImprimirEtiquetaA4Redonda")});
    const bool manual = f.tipoCarga == 1;
    const QString& t = f.plantilla;
    if (const char* r = fixedRoutine(t))
        return print({call(r)});
    // These templates exist for manual loads (tipoCarga 1) alone; with another load type they are
    // refused, and run() tells the user that the label does not fit.
    if (t == QLatin1String("Dosarion-e.000") || t == QLatin1String("Dosarion-e.001"))
        return manual ? print({call("ImprimirEtiquetasDosarionm1")}) : kind(LayoutChoice::Kind::Refuse);
    if (t == QLatin1String("Dosarion-e.002"))
        return manual ? print({call("ImprimirEtiquetasE002")}) : kind(LayoutChoice::Kind::Refuse);
    // The reverse of the templates above: a manual load prints nothing here, and the other load
    // types print the round lid label without its label block.
    if (t == QLatin1String("Dosarion-t.001"))
        return manual ? kind(LayoutChoice::Kind::Nothing) : print({call("ImprimirEtiquetaTapaRedonda", false, false)});
    // Must stay ahead of the load type test below, so that the summary can be printed for manual
    // and other loads alike.
    if (t == QLatin1String("Completo"))
        return kind(LayoutChoice::Kind::Summary);
    // Own designs and unknown template names reach this point too, so for a load that is not
    // manual both are refused. Past this line the load is manual.
    if (!manual)
        return kind(LayoutChoice::Kind::Refuse);
    if (f.designId >= 0) {
        LayoutCall c = call("ImprimirEtiquetaDinamica");
        c.designId = f.designId;
        c.lastFlag = 0;
        return print({c});
    }
    // A manual load whose template is neither a known name nor a stored design, such as an empty
    // template or a design deleted since it was chosen (designId -1).
    return kind(LayoutChoice::Kind::Nothing);
}

// The patient's template goes before the pharmacy's. A load without a patient row, or a patient
// without a template, arrives here as an empty text and takes the pharmacy's.
QString resolveTemplate(const QString& pharmacyTemplate, const QString& patientTemplate)
{
    return patientTemplate.isEmpty() ? pharmacyTemplate : patientTemplate;
}

// "A1 -- Semanal" gives "A1"; a built-in name such as "Dosarion-UK" has no separator and gives an
// empty code, which run() takes as "not a design". The split is at the first separator, so a
// description may itself contain " -- ", but a code may not.
QString designCode(const QString& plantilla)
{
    const int i = plantilla.indexOf(QStringLiteral(" -- "));
    return i < 0 ? QString() : plantilla.left(i);
}

// The templates offered for choosing, which are fewer than those chooseLayout accepts:
// "Dosarion-e.000" and "Dosarion-t.001" are not listed but still dispatch when they are already
// stored. Without modoTodo the summary and the own designs are left out; a null dm leaves out just
// the designs.
QStringList ListaPlantillasEtiquetas(TDM* dm, bool modoTodo)
{
    QStringList l = {QStringLiteral("Dosarion-m.000"),     QStringLiteral("Dosarion-m.001"),
                     QStringLiteral("Dosarion-e.001"),     QStringLiteral("Dosarion-m.002"),
                     QStringLiteral("Dosarion-m.003"),     QStringLiteral("Dosarion-e.002"),
                     QStringLiteral("Dosarion-m.005 (1)"), QStringLiteral("Dosarion-m.005 (2)"),
                     QStringLiteral("Dosarion-m.005 (3)")};
    if (modoTodo)
        l << QStringLiteral("Completo");
    l << QStringLiteral("Dosarion-UK");
    if (modoTodo && dm) {
        QSqlQuery q = runQuery(dm->mainDb(),
                               QStringLiteral("SELECT Cod_etiqueta, Desc_etiqueta FROM Etiquetas "
                                              "ORDER BY ID_ETiqueta"));
        // This text is what gets split again by designCode and descripcionPlantilla, so the
        // separator must be the same in all three.
        while (q.next())
            l << q.value(0).toString() + QStringLiteral(" -- ") + q.value(1).toString();
    }
    return l;
}

QString descripcionPlantilla(const QString& plantilla)
{
    const int design = plantilla.indexOf(QStringLiteral(" -- "));
    // For "A1 -- Semanal" the separator is at 2, so the text from 2 + 4 = 6 on is "Semanal". A
    // design is tested first, since its description comes from its own name and not from the
    // table.
    if (design >= 0)
        return plantilla.mid(design + 4);
    static const std::pair<const char*, std::pair<const char*, const char*>> texts[] = {
        {"Dosarion-m.000", {"STR_PLANTILLA_M000", "ETIQUETA DE REFERENCIA, A5"}},
        {"Dosarion-m.001", {"STR_PLANTILLA_M001", "TARJETA A5 DE DOS CARAS, UNA SOLA IMAGEN"}},
        {"Dosarion-m.002",
         {"STR_PLANTILLA_M002", "TARJETA A5 DE DOS CARAS, UNA SOLA IMAGEN, MAS SITIO PARA OTROS MEDICAMENTOS"}},
        {"Dosarion-m.003", {"STR_PLANTILLA_M003", "TARJETA A5 DE DOS CARAS (PREDETERMINADA)"}},
        {"Dosarion-e.000", {"STR_PLANTILLA_E001", "ETIQUETAS DELANTERA Y TRASERA, A5 VERTICAL (CARGA MANUAL)"}},
        {"Dosarion-e.001", {"STR_PLANTILLA_E001", "ETIQUETAS DELANTERA Y TRASERA, A5 VERTICAL (CARGA MANUAL)"}},
        {"Dosarion-e.002",
         {"STR_PLANTILLA_E002", "ETIQUETAS DELANTERA Y TRASERA CON REGLAS, A5 VERTICAL (CARGA MANUAL)"}},
        {"Dosarion-m.005 (1)", {"STR_PLANTILLA_M005_1", "ETIQUETA PLEGADA A5 CON LISTA DE MEDICAMENTOS"}},
        {"Dosarion-m.005 (2)", {"STR_PLANTILLA_M005_2", "ETIQUETA PLEGADA A5 CON CASILLAS Y DIBUJO DE CADA PASTILLA"}},
        {"Dosarion-m.005 (3)", {"STR_PLANTILLA_M005_3", "ETIQUETA PLEGADA A5 CON LISTA DE MEDICAMENTOS (VARIANTE)"}},
        {"Completo", {"STR_PLANTILLA_COMPLETO", "LISTADO RESUMEN DETALLADO DEL BLISTER"}},
        {"Dosarion-UK", {"STR_PLANTILLA_UK", "ETIQUETAS DEL REINO UNIDO"}},
        {"Dosarion-t.001", {"STR_PLANTILLA_T001", "ETIQUETA DE TAPA REDONDA"}},
    };
    for (const auto& [code, text] : texts)
        if (plantilla == QLatin1String(code))
            return Lng(QLatin1String(text.first), QString::fromUtf8(text.second));
    // An unknown template has an empty description, not an error.
    return {};
}

// --- Printing ---------------------------------------------------------------

LabelDispatcher::LabelDispatcher(TDM& dm, LabelOutput& output, DispatchHooks hooks)
    : m_dm(dm)
    , m_out(output)
    , m_hooks(std::move(hooks))
{
    // Having the built-ins in place from here on lets a layout registered after this constructor
    // replace one of them.
    registerBuiltInLayouts();
}

// Unless the dispatcher was given its own settings, they are taken from the preferences at each
// call. run() calls this once and works on that copy, so one print uses the same settings from
// start to end.
LabelSettings LabelDispatcher::settings() const
{
    return m_ownSettings ? m_settings : LabelSettings::fromPreferences();
}

// Puts the message in the result, the log and, if there is one, the warn hook. It leaves the
// outcome alone, so callers set that themselves.
void LabelDispatcher::tell(DispatchResult& r, const QString& message)
{
    r.message = message;
    LogWrite(QStringLiteral(": LABEL: ") + message);
    if (m_hooks.warn)
        m_hooks.warn(message);
}

// A blistered line stores the sum of its cells, which count portions, and
// the print table may name it without its portion prefix (the catalogue's
// name); the labels count tablets: seven wholes and two halves are eight.
// The table holds one row per blistered or extra-take line in line order.
void LabelDispatcher::cantidadesEnComprimidos(int idRecarga, MemTable& rec) const
{
    // The query has to give lines in the order of the rows of rec, because the two are paired by
    // position below; names cannot pair them, as the table's name may lack the prefix.
    QSqlQuery q = runQuery(m_dm.mainDb(),
                           QStringLiteral("SELECT MEDICAMENTO, SPD, TOMA5 FROM RecargaLinea WHERE IDRECARGA = :r "
                                          "ORDER BY idRecargaLinea"),
                           {{QStringLiteral("r"), idRecarga}});
    std::vector<double> factores;
    // A line that is neither blistered (SPD) nor an extra take (TOMA5) has no row in rec, so it
    // must add no factor or the later ones would shift. An extra take that is not blistered gets
    // 1.0, as its quantity is not a count of portions.
    while (q.next())
        if (q.value(1).toBool() || q.value(2).toBool())
            factores.push_back(q.value(1).toBool() ? FactorPorcion(q.value(0).toString()) : 1.0);
    // Different counts mean the pairing by position no longer holds. Quantities as stored are then
    // preferred to a factor applied to the wrong medicine.
    if (int(factores.size()) != rec.rowCount()) {
        LogWrite(
            QStringLiteral(": LABEL: load %1: its lines changed while printing; quantities as stored").arg(idRecarga));
        return;
    }
    // With a factor of 0.5, a Cantidad of 2 becomes 1. Rows with factor 1.0 are left untouched and
    // keep their value as it was loaded.
    for (int r = 0; r < rec.rowCount(); ++r)
        if (factores[size_t(r)] != 1.0)
            rec.setValue(r, QStringLiteral("Cantidad"),
                         rec.value(r, QStringLiteral("Cantidad")).toDouble() * factores[size_t(r)]);
}

// The single path of all prints. `choose` gets the settings after the pharmacy of the load has
// been applied, the load's values, the resolved template and the design id or -1. formaToma is
// handed to the table loading as a yes or no; withDetail asks for the cell tables, and is switched
// on below if the summary is among the calls.
DispatchResult LabelDispatcher::run(
    int idRecarga, int formaToma, bool withDetail,
    const std::function<LayoutChoice(const LabelSettings&, const QVariantMap&, const QString&, int)>& choose)
{
    DispatchResult res;
    // Ends the busy state on each return and on an exception from a query or a layout. The hooks
    // that warn and that ask for a label position run while it is still on.
    struct Busy {
        const DispatchHooks& h;
        explicit Busy(const DispatchHooks& hooks)
            : h(hooks)
        {
            if (h.busy)
                h.busy(true);
        }
        ~Busy()
        {
            if (h.busy)
                h.busy(false);
        }
    } busy(m_hooks);

    LabelSettings s = settings();
    // The LEFT JOIN keeps a load whose patient row is gone: cbPetiquetas is then null and the
    // pharmacy's template applies.
    QSqlQuery q = runQuery(m_dm.mainDb(),
                           QStringLiteral("SELECT R.idPaciente, R.Toma, P.cbPetiquetas, R.Farmacia_nom, "
                                          "R.Farmacia_telef FROM Recarga R "
                                          "LEFT JOIN Paciente P ON P.idPaciente = R.idPaciente WHERE R.idRecarga = :r"),
                           {{QStringLiteral("r"), idRecarga}});
    if (!q.next()) {
        tell(res,
             Lng(QStringLiteral("ERR_ETI_RECARGA_NO_EXISTE"), QStringLiteral("NO EXISTE LA RECARGA")) + u' '
                 + QString::number(idRecarga));
        return res;
    }
    // A load stored from a load file names the pharmacy it was made for:
    // its labels print that one, as they print the file's doctor. Of
    // another pharmacy the file gives only the name and telephone, so
    // none of this pharmacy's other details goes beside them.
    const QString farmacia = q.value(3).toString().trimmed();
    // Names that differ just in letter case or outer spaces count as the same pharmacy, which
    // keeps its full details. `s` is a copy for this print, so clearing fields here does not touch
    // the stored preferences.
    if (!farmacia.isEmpty() && farmacia.compare(s.ofNombre.trimmed(), Qt::CaseInsensitive) != 0) {
        s.ofNombre = farmacia;
        s.ofTelefono = q.value(4).toString().trimmed();
        s.ofDireccion.clear();
        s.ofTitular.clear();
        s.ofCF.clear();
        s.ofEmail.clear();
    }
    // The keys are lower case, and the choosing functions must read them so:
    // DespacharEtiquetasRecarga looks up "toma".
    QVariantMap load{{QStringLiteral("idpaciente"), q.value(0)}, {QStringLiteral("toma"), q.value(1)}};
    const int idPaciente = q.value(0).toInt();
    res.plantilla = resolveTemplate(s.PEtiquetas, q.value(2).toString());
    // Stays -1 when the template is a built-in name or when no design has its code any more;
    // chooseLayout then treats it as no design.
    int designId = -1;
    const QString code = designCode(res.plantilla);
    if (!code.isEmpty()) {
        const QVariant id = m_dm.fgleerdato(QStringLiteral("SELECT ID_ETiqueta FROM Etiquetas WHERE Cod_etiqueta = :c"),
                                            {{QStringLiteral("c"), code}});
        if (!id.isNull())
            designId = id.toInt();
    }
    LayoutChoice choice = choose(s, load, res.plantilla, designId);
    // Summary becomes an ordinary Print with one call here, so the steps below need to know just
    // calls, Refuse and Nothing.
    if (choice.kind == LayoutChoice::Kind::Summary) {
        withDetail = true;
        LayoutCall c = call("ImprimirResumenCompleto");
        choice.kind = LayoutChoice::Kind::Print;
        choice.calls = {c};
    }
    // Names are recorded before the checks, so the result still tells which routines were meant
    // when one of them turns out not to be registered.
    for (const LayoutCall& c : choice.calls) {
        res.routines << c.routine;
        // The summary reads the cells, whichever path asks for it.
        if (c.routine == QLatin1String("ImprimirResumenCompleto"))
            withDetail = true;
    }
    if (choice.kind == LayoutChoice::Kind::Refuse) {
        res.outcome = DispatchOutcome::Refused;
        tell(res,
             Lng(QStringLiteral("WRN_ETI_INCORRECTA"),
                 QStringLiteral("ETIQUETA INCORRECTA. ETIQUETA CUADRADA PARA BLISTER REDONDO")));
        return res;
    }
    if (choice.kind == LayoutChoice::Kind::Nothing || choice.calls.empty()) {
        res.outcome = DispatchOutcome::NothingToPrint;
        tell(res,
             Lng(QStringLiteral("WRN_ETI_SIN_ETIQUETA"), QStringLiteral("NO SE IMPRIME NINGUNA ETIQUETA. PLANTILLA:"))
                 + u' ' + (res.plantilla.isEmpty() ? QStringLiteral("\"\"") : res.plantilla));
        return res;
    }
    // All calls are checked before any work starts: if one layout is not registered, nothing
    // prints, not even the others. The loop that makes the documents relies on this when it
    // dereferences findLayout's result.
    for (const LayoutCall& c : choice.calls) {
        if (!findLayout(c.routine)) {
            res.outcome = DispatchOutcome::NotBuilt;
            tell(res,
                 Lng(QStringLiteral("WRN_ETI_NO_DISPONIBLE"), QStringLiteral("ESTA ETIQUETA AUN NO ESTA DISPONIBLE:"))
                     + u' ' + res.plantilla + QStringLiteral(" (") + c.routine + u')');
            return res;
        }
    }

    // Sheets of labels applied by hand: the first free position is asked
    // before anything is built; cancelling prints and records nothing.
    for (LayoutCall& c : choice.calls) {
        // Without the hook, the call keeps the usedPositions it came with.
        if (c.routine != QLatin1String("ImprimirEtiquetaCintaApli") || !m_hooks.askLabelPosition)
            continue;
        const std::optional<int> used = m_hooks.askLabelPosition({QStringLiteral("PEtiquetas4x3")});
        if (!used) {
            // A cancel is the user's own decision, so it goes to the log without tell() and its
            // warning.
            res.outcome = DispatchOutcome::Cancelled;
            LogWrite(QStringLiteral(": LABEL: label sheet position cancelled, load ") + QString::number(idRecarga));
            return res;
        }
        c.usedPositions = std::max(0, *used);
    }

    // The print tables of the load, built once for every layout of the print.
    MemTable rec, otros, inv;
    CreateRECARGACDS(rec);
    CreateRECARGACDS(otros);
    CreateinventarioCDS(inv);
    LoadRecargasETI(m_dm, idRecarga, rec, otros, inv, formaToma != 0);
    // A line's label posology left as a code prints as people read it.
    for (MemTable* t : {&rec, &otros})
        for (int r = 0; r < t->rowCount(); ++r)
            t->setValue(r, QStringLiteral("Posologia"),
                        PosologiaLegible(t->value(r, QStringLiteral("Posologia")).toString()));
    // Must follow LoadRecargasETI, which fills the rows to be converted, and come before any
    // layout reads them. It must run once per print: a second run would apply the factors again.
    cantidadesEnComprimidos(idRecarga, rec);
    std::vector<MemTable> det;
    if (withDetail) {
        det.assign(28, MemTable());
        for (MemTable& t : det)
            CreateRecargacDSDet(t);
        LoadRecargasETIDet(m_dm, idRecarga, det, inv, true, true);
    }
    // The input points at the local tables above, so they have to outlive the loop that makes the
    // documents. EtiDet is null when no detail was loaded, and a layout reading cells must have
    // had withDetail set.
    LabelInput input;
    input.CDSRecarga = &rec;
    input.CDSOtros = &otros;
    input.cdsInventario = &inv;
    input.idPaciente = idPaciente;
    input.idRecarga = idRecarga;
    input.EtiDet = withDetail ? &det : nullptr;

    // Every document is made before anything prints. A layout that refuses
    // is left out alone: the documents that could be made print, and the
    // user is told which was refused and why (a card list that splits over
    // cards still prints when the label cannot hold its lines).
    struct ReadyDocument {
        Document doc;
        bool preview = false;
        QString name; // as the user knows it
    };
    std::vector<ReadyDocument> docs;
    QStringList refusals;
    for (const LayoutCall& c : choice.calls) {
        LabelContext ctx(&m_dm, s, input);
        LayoutOutcome o = (*findLayout(c.routine))(ctx, c);
        for (const QString& n : o.notes)
            LogWrite(n);
        if (!o.ok) {
            refusals << o.error;
            continue;
        }
        docs.push_back({std::move(o.document), c.preview || o.preview, documentName(c.routine, res.plantilla)});
    }
    // Nothing was printed, so no access record is written either.
    if (docs.empty()) {
        res.outcome = DispatchOutcome::Failed;
        tell(res, refusals.join(QStringLiteral("\n\n")));
        return res;
    }
    QStringList printedTitles;
    for (const ReadyDocument& ready : docs) {
        const Document& doc = ready.doc;
        QString error;
        // A layout that names no printer goes through the printer question.
        if (!m_out.print(doc, doc.askPrinter ? QString() : s.EtiPrinter, ready.preview, &error)) {
            res.outcome = DispatchOutcome::Failed;
            // Documents before the failing one are already on paper, so their printing is recorded
            // before the failure is reported. If the first one fails, there is nothing to record.
            if (res.documents > 0)
                RegistrarLOPD(Lng(QStringLiteral("CAPTION_LOPD_IMPRESION_ETIQUETAS_RECARGAS"),
                                  QStringLiteral("IMPRESION ETIQUETAS RECARGAS")),
                              eConsulta, eAceptado);
            // Not every job name names the patient: the load is named too.
            tell(res,
                 Lng(QStringLiteral("ERR_ETI_NO_IMPRESA"), QStringLiteral("NO SE HA IMPRESO LA ETIQUETA"))
                     + QStringLiteral(" (") + ready.name + QStringLiteral(", ")
                     + Lng(QStringLiteral("CAPTION_RECARGA"), QStringLiteral("RECARGA")) + u' '
                     + QString::number(idRecarga) + QStringLiteral("): ") + error
                     + (refusals.isEmpty() ? QString()
                                           : QStringLiteral("\n\n") + refusals.join(QStringLiteral("\n\n"))));
            return res;
        }
        ++res.documents;
        printedTitles << ready.name;
    }
    // One record covers the whole print, however many documents it had.
    RegistrarLOPD(Lng(QStringLiteral("CAPTION_LOPD_IMPRESION_ETIQUETAS_RECARGAS"),
                      QStringLiteral("IMPRESION ETIQUETAS RECARGAS")),
                  eConsulta, eAceptado);
    // Reached when each document that could be made has printed but some layout refused. With one
    // refusal and a printer failure the outcome is Failed instead, and the refusals are added to
    // that message.
    if (!refusals.isEmpty()) {
        res.outcome = DispatchOutcome::PartlyPrinted;
        tell(res,
             refusals.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n")
                 + Lng(QStringLiteral("STR_ETI_IMPRESO_EL_RESTO"),
                       QStringLiteral("SE HA IMPRESO EL RESTO DE LA RECARGA:"))
                 + u' ' + printedTitles.join(QStringLiteral(", ")));
        return res;
    }
    res.outcome = DispatchOutcome::Printed;
    return res;
}

// The regular label print: it turns settings and load into DispatchFacts so that chooseLayout can
// decide from plain values, without a database. Country, load type and modoTodo come from the
// settings, toma from the load's row.
DispatchResult LabelDispatcher::DespacharEtiquetasRecarga(int idRecarga)
{
    return run(idRecarga, 0, false, [](const LabelSettings& s, const QVariantMap& load, const QString& t, int design) {
        DispatchFacts f;
        f.pais = s.Pais;
        f.toma = load.value(QStringLiteral("toma")).toInt();
        f.modoTodo = s.modoTodo;
        f.tipoCarga = s.TipoCarga;
        f.plantilla = t;
        f.designId = design;
        return chooseLayout(f);
    });
}

// The papers handed over with a load. iPrintEntEtiTapalote 0 or 2 asks for a list, 1 or 2 for the
// round lid label; IPrintEntrega picks the list, 0 the full summary and 1 the label list. So 2
// with IPrintEntrega 1 prints ImprimirListadoEtiquetas and then ImprimirEtiquetaTapaRedonda, while
// 0 with IPrintEntrega 2 leaves no call and ends as Nothing.
DispatchResult LabelDispatcher::ImprimirListadoEtiquetasRecarga(int idRecarga)
{
    return run(idRecarga, 1, false, [](const LabelSettings& s, const QVariantMap&, const QString&, int) {
        LayoutChoice c;
        c.kind = LayoutChoice::Kind::Print;
        if (s.Pais == QLatin1String("9")) {
            c.calls = {call("ImprimirListadoUSA")};
            return c;
        }
        if (s.iPrintEntEtiTapalote == 0 || s.iPrintEntEtiTapalote == 2) {
            if (s.IPrintEntrega == 0)
                c.calls.push_back(call("ImprimirResumenCompleto"));
            else if (s.IPrintEntrega == 1)
                c.calls.push_back(call("ImprimirListadoEtiquetas"));
        }
        if (s.iPrintEntEtiTapalote == 1 || s.iPrintEntEtiTapalote == 2)
            c.calls.push_back(call("ImprimirEtiquetaTapaRedonda", false, false));
        if (c.calls.empty())
            c.kind = LayoutChoice::Kind::Nothing;
        return c;
    });
}

DispatchResult LabelDispatcher::ImprimirResumenCompletoRecarga(int idRecarga, bool preview)
{
    return run(idRecarga, 1, true, [preview](const LabelSettings&, const QVariantMap&, const QString&, int) {
        return print({call("ImprimirResumenCompleto", preview)});
    });
}

// Prints one layout chosen by the caller, without chooseLayout's rules on country, template or
// load type. A routine name that is not registered ends as NotBuilt in run().
DispatchResult LabelDispatcher::ImprimirLayoutRecarga(int idRecarga, const LayoutCall& c)
{
    const bool detail = c.routine == QLatin1String("ImprimirResumenCompleto");
    return run(idRecarga, 1, detail, [c](const LabelSettings&, const QVariantMap&, const QString&, int) {
        LayoutChoice choice;
        choice.kind = LayoutChoice::Kind::Print;
        choice.calls = {c};
        return choice;
    });
}

// Prints the given design whatever template the patient or pharmacy has, and for any load type,
// since chooseLayout is not asked. The id goes to the layout as it comes.
DispatchResult LabelDispatcher::ImprimirDisenoRecarga(int idRecarga, int designId, bool preview)
{
    return run(idRecarga, 0, false, [designId, preview](const LabelSettings&, const QVariantMap&, const QString&, int) {
        LayoutCall c = call("ImprimirEtiquetaDinamica", preview);
        c.designId = designId;
        return print({c});
    });
}

} // namespace qorv::labels

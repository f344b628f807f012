/*
 * Holds the state behind the medication dialog and turns it into a catalogue row. openEdit() or
 * openNew() comes first: the former keeps the row as read in m_read and lets load() spread it over
 * the public fields, which the click methods then change together so that choices, visible panels
 * and colours agree. On accepting, validate() runs before save(), because it also settles the
 * units. save() has edited() build a record from the fields; a new one is inserted, while an
 * existing one is compared with the row as opened, passed through the same load() and edited(), so
 * that only real changes are written.
 */
#include "catalogue/MedicationEditor.h"

#include "base/db/Schema.h"

#include "base/Language.h"
#include "base/SharedChecks.h"
#include "base/db/Database.h"
#include "base/db/RowEdit.h"
#include "catalogue/PillPicture.h"
#include "rules/MedicationGroups.h"
#include "rules/MedicineIdentity.h"
#include "rules/PackCheck.h"
#include "settings/ColourText.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QLocale>

namespace qorv {

namespace {

// The default texts hold accented letters such as "Información", so they are decoded as UTF-8; the
// keys are plain ASCII.
QString msg(const char* key, const char* def)
{
    return Lng(QLatin1String(key), QString::fromUtf8(def));
}

EditorCheck refuse(const QString& text, const char* focus)
{
    return {false, text, QLatin1String(focus)};
}

// One shape with its code in the Shape column and its translatable caption. The code is separate
// from the one pictureShapeCode() gives: Redonda is stored as 1 but drawn as 2.
struct ShapeInfo {
    EditorShape shape;
    int code;
    const char* key;
    const char* def;
};

// The codes are stored in the catalogue, so an existing one cannot be renumbered. Libre has no
// entry here: edited() writes it as -1, and load() also turns a tablet code it does not find here,
// such as 5, into Libre.
constexpr ShapeInfo kShapes[] = {
    {EditorShape::Ovalada, 0, "STR_FOVALADA", "OVALADA"},
    {EditorShape::Redonda, 1, "STR_FREDONDA", "REDONDA"},
    {EditorShape::Cuadrada, 2, "STR_FCUADRADA", "CUADRADA"},
    {EditorShape::Octogonal, 3, "STR_FOCTOGONAL", "OCTOGONAL"},
    {EditorShape::Capsular, 4, "STR_FCAPSULAR", "CAPSULAR"},
    {EditorShape::Corazon, 8, "STR_FCORAZON", "CORAZON"},
    {EditorShape::Triangular, 9, "STR_FTRIANGULO", "TRIANGULAR"},
};

// One named colour. The value holds blue in the high byte and red in the low one, so 0x0000FF is
// Roja and 0x91FFFF is red FF, green FF, blue 91.
struct ColourInfo {
    EditorColour colour;
    const char* key;
    const char* def;
    quint32 bgr;
};

constexpr ColourInfo kColours[] = {
    {EditorColour::Blanca, "STR_CBLANCA", "BLANCA", 0xFFFFFF},
    {EditorColour::Azul, "STR_CAZUL", "AZUL", 0xFECEBC},
    {EditorColour::Amarilla, "STR_CAMARILLA", "AMARILLA", 0x91FFFF},
    {EditorColour::Roja, "STR_CROJA", "ROJA", 0x0000FF},
};

// Prices follow the rule of every number field: a decimal comma or point.
std::optional<double> localNumber(const QString& text)
{
    return NumeroTecleado(text);
}

} // namespace

// The country is read from the ini key first and replaced by the one in Preferences when that
// object exists. Without it the other settings keep the defaults of the struct.
EditorSettings EditorSettings::fromPreferences()
{
    EditorSettings s;
    s.integracionCofa = IntegracionCofaActiva();
    s.pais = inikeys::Country.read();
    if (Preferences) {
        s.pais = Preferences->Pais;
        s.iPrinciActiv = Preferences->iPrinciActiv;
        s.iGestionarInventario = Preferences->iGestionarInventario;
        s.Bot_activo = Preferences->Bot_activo;
        s.iVerPastilla = Preferences->iVerPastilla;
    }
    return s;
}

MedicationEditor::MedicationEditor(MedicationStore store, EditorSettings settings, DrugInfoService* servicio)
    : m_store(std::move(store))
    , m_settings(std::move(settings))
    , m_servicio(servicio)
{
}

QColor MedicationEditor::namedColour(EditorColour c)
{
    for (const ColourInfo& i : kColours)
        if (i.colour == c)
            return ColorDeBgr(i.bgr);
    // Ninguno and Libre have no entry in the table and come out white.
    return QColor(Qt::white);
}

// A country text that is not a number hides the box, whatever value toInt() hands back.
bool MedicationEditor::gtinVisible() const
{
    bool ok = false;
    const int p = m_settings.pais.toInt(&ok);
    return ok && (p == 3 || p == 8 || (p >= 10 && p <= 15));
}

// While capsuleCaptions is on, the fourth and fifth shapes read as soft and hard capsule; the
// stored shape values stay the same. Ninguna and Libre give an empty caption.
QString MedicationEditor::shapeCaption(EditorShape s) const
{
    if (capsuleCaptions && s == EditorShape::Octogonal)
        return msg("STR_FBLANDA", "BLANDA");
    if (capsuleCaptions && s == EditorShape::Capsular)
        return msg("STR_FDURA", "DURA");
    for (const ShapeInfo& i : kShapes)
        if (i.shape == s)
            return msg(i.key, i.def);
    return {};
}

// Everything is left as it was when the row is not found. Otherwise m_read is set before the boxes
// are filled, as edited() and save() need it to build the new row and to tell what changed.
bool MedicationEditor::openEdit(int idMedicamento)
{
    const auto r = m_store.find(idMedicamento);
    if (!r)
        return false;
    m_new = false;
    m_id = idMedicamento;
    m_read = *r;
    m_caption = msg("CAPTION_COMPLETAR_MEDICAMENTO", "COMPLETAR MEDICAMENTO");
    // The drug information is asked for only when Bot_activo is 1. An answer other than 0, 1 or 2
    // is shown as no connection.
    if (m_settings.Bot_activo == 1) {
        switch (MedicamentoEmblistable(QString::number(idMedicamento), m_servicio)) {
        case 0:
            m_status = msg("STR_BOT_NO_EMBLISTABLE", "Medicamento No emblistable");
            break;
        case 1:
            m_status = msg("STR_BOT_EMBLISTABLE", "Medicamento  Emblistable");
            break;
        case 2:
            m_status = msg("STR_BOT_SIN_INFORMACION", "Información no disponible");
            break;
        default:
            m_status = msg("STR_BOT_SIN_CONEXION", "No hay conexión a botplus");
            break;
        }
    }
    load(*r);
    return true;
}

// Prepares an entry without touching the catalogue. The code stays 0 until edited() takes it from
// the codigo box and save() inserts the row.
void MedicationEditor::openNew()
{
    m_new = true;
    m_basic = true;
    m_id = 0;
    m_caption = msg("CAPTION_NUEVO_MEDICAMENTO", "NUEVO MEDICAMENTO");
    detailVisible = false;
    noSpdVisible = false;
    groupVisible = true;
    paPanelVisible = m_settings.iPrinciActiv != 0;
    codigo.clear();
    pvp.clear();
    nombre.clear();
    descripcion.clear();
    descUsuario.clear();
    texto.clear();
    descNoSpd.clear();
    formaLibre.clear();
    colorLibre.clear();
    grupo.clear();
    unidades = QStringLiteral("0");
}

// Fills the fields from a row. asShown() runs it too, on a temporary editor, so a default chosen
// here counts as what the user saw and not as a change. It must therefore depend only on the row
// and the settings.
void MedicationEditor::load(const MedicationRecord& r)
{
    m_basic = m_new;
    paPanelVisible = false;
    // The basic boxes of a manual medicine stay editable after it has been created; those of other
    // existing rows do not.
    if (r.manual()) {
        paPanelVisible = true;
        m_basic = true;
    }
    // This comes last because the setting overrides the panel shown for a manual medicine.
    if (m_settings.iPrinciActiv == 0)
        paPanelVisible = false;

    codigo = QString::number(r.idMedicamento);
    pvp = r.PVP ? TextoNumero(*r.PVP) : QString();
    nombre = r.Medicamento;
    descripcion = r.Descripcion;
    // An empty user description is shown as name plus description: "A" and "B" give "A B".
    // edited() turns that same text back into an empty one for an existing row.
    descUsuario = r.DescUsuario.isEmpty() ? r.Medicamento + u' ' + r.Descripcion : r.DescUsuario;

    // For a row not yet defined, neither "Si" nor "No" is taken from it as an answer, and the pill
    // columns are not read.
    if (!r.Definido) {
        // Both flags must be off here, since clickBlisterSi() below returns at once when blisterSi
        // is already set and would then skip its defaults.
        blisterSi = blisterNo = false;
        detailVisible = noSpdVisible = false;
        // Null and zero units both show as an empty box, so the value is read only when there is
        // one.
        unidades = r.Unidades.value_or(0) == 0 ? QString() : QString::number(*r.Unidades);
        grupo = r.IdMedAgru;
        // A medicine already known to be blisterable, with its data still to
        // complete, shows "Si" ticked and the pill's panel to fill, as a
        // click on "Si" does, rather than no choice at all.
        if (r.SPD) {
            const QString units = unidades;
            clickBlisterSi();
            unidades = units;
            // The click asked for the focus on the units box; merely opening a row must not.
            focusRequest.clear();
        }
        return;
    }
    blisterSi = r.SPD;
    blisterNo = !r.SPD;
    paSi = r.principioActivo();
    paNo = !paSi;
    groupVisible = true;
    grupo = r.IdMedAgru;
    detailVisible = r.SPD;
    noSpdVisible = !r.SPD;
    descNoSpd = r.DescNoSPD;
    // The pill fields below matter only for a blisterable medicine. When it is not, edited()
    // leaves the pill columns of the row alone.
    if (!detailVisible)
        return;

    comprimido = r.Comprimido;
    capsula = r.Capsula;
    if (capsula) {
        tabletShapesVisible = false;
        capsuleCaptions = true;
    }
    // A null Shape counts as 0.
    const int code = r.Shape.value_or(0);
    shape = EditorShape::Ninguna;
    formaLibreEnabled = false;
    bool known = false;
    for (const ShapeInfo& i : kShapes)
        if (i.code == code && code != 0) {
            shape = i.shape;
            known = true;
        }
    // A tablet whose code is not in the table keeps its text in the free box. Code 5 with
    // Comprimido set becomes Libre with Forma as its text, whereas a capsule with code 5 ends with
    // no shape and edited() then keeps the 5.
    if (code == -1 || (!known && code != 0 && r.Comprimido)) {
        shape = EditorShape::Libre;
        formaLibre = r.Forma;
        formaLibreEnabled = true;
    } else if (code == 0) {
        // Code 0 is the oval tablet, but on a capsule it means that nothing was chosen, so the
        // hard capsule is shown. edited() would then give 4; asShown() gives 4 as well, so that
        // alone is not a change.
        shape = capsula ? EditorShape::Capsular : EditorShape::Ovalada;
    }

    colour = EditorColour::Ninguno;
    colorLibreEnabled = false;
    bool matched = false;
    // Color holds the caption itself, not a code, so it is compared with the captions in the
    // language in use. A text equal to none of them goes to the free box as it is.
    for (const ColourInfo& i : kColours)
        if (r.Color == msg(i.key, i.def)) {
            colour = i.colour;
            colorI = colorD = ColorDeBgr(i.bgr);
            matched = true;
        }
    if (!matched && !r.Color.isEmpty()) {
        colour = EditorColour::Libre;
        colorLibre = r.Color;
        colorLibreEnabled = true;
    }
    const int v = r.Volumen.value_or(0);
    // A size outside 1 to 3 shows as none chosen. edited() writes only 1 to 3, so the odd stored
    // value survives unless a size is picked.
    volumen = (v >= 1 && v <= 3) ? v : 0;
    // One column holds both flags: 1 sets ranura alone and 2 sets both. edited() and picture()
    // join them again, and there ranura2 counts only while ranura is on.
    ranura = r.Ranura.value_or(0) == 1 || r.Ranura.value_or(0) == 2;
    ranura2 = r.Ranura.value_or(0) == 2;
    bicapa = r.Bicapa;
    unidades = r.Unidades ? QString::number(*r.Unidades) : QString();
    texto = r.TextPastilla;
    // The stored halves replace those set by the named colour, so this has to follow the colour
    // match above.
    if (!r.ColorD.isEmpty())
        colorD = ColorDeTexto(r.ColorD, colorD);
    if (!r.ColorI.isEmpty())
        colorI = ColorDeTexto(r.ColorI, colorI);
    colorT = r.ColorT.isEmpty() ? QColor(Qt::black) : ColorDeTexto(r.ColorT, QColor(Qt::black));
}

// The starting pill: a large oval white tablet without a groove. It discards an earlier pill
// choice, so going from "Si" to "No" and back to "Si" starts over.
void MedicationEditor::applyDefaultsForBlister()
{
    comprimido = true;
    capsula = false;
    tabletShapesVisible = true;
    capsuleCaptions = false;
    shape = EditorShape::Ovalada;
    formaLibre.clear();
    formaLibreEnabled = false;
    colour = EditorColour::Blanca;
    colorLibre.clear();
    colorLibreEnabled = false;
    colorI = colorD = QColor(Qt::white);
    volumen = 3;
    ranura = ranura2 = false;
    colorT = QColor(Qt::black);
}

// Does nothing when "Si" is already on; otherwise a repeated click would wipe the pill described
// so far with the defaults.
void MedicationEditor::clickBlisterSi()
{
    if (blisterSi)
        return;
    blisterSi = true;
    blisterNo = false;
    applyDefaultsForBlister();
    detailVisible = true;
    noSpdVisible = false;
    focusRequest = QStringLiteral("edtUnidades");
}

// The pill fields keep their values but are no longer stored, as edited() writes them only while
// blisterSi is on.
void MedicationEditor::clickBlisterNo()
{
    if (blisterNo)
        return;
    blisterNo = true;
    blisterSi = false;
    detailVisible = false;
    noSpdVisible = true;
}

void MedicationEditor::clickPaSi()
{
    if (paSi)
        return;
    paSi = true;
    paNo = false;
    groupVisible = true;
}

void MedicationEditor::clickPaNo()
{
    if (paNo)
        return;
    paNo = true;
    paSi = false;
    groupVisible = true;
}

// The shape is kept when leaving a capsule: Capsular then stands for the capsule-shaped tablet,
// and the captions change to match.
void MedicationEditor::clickComprimido()
{
    if (comprimido)
        return;
    comprimido = true;
    capsula = false;
    tabletShapesVisible = true;
    capsuleCaptions = false;
}

void MedicationEditor::clickCapsula()
{
    if (capsula) {
        // A second click shows the tablet shapes again; the capsule stays.
        tabletShapesVisible = true;
        capsuleCaptions = false;
        return;
    }
    // A capsule starts as the hard one. Choosing Octogonal afterwards makes it the soft one, as
    // shapeCaption() and pictureShapeCode() both read it.
    capsula = true;
    comprimido = false;
    shape = EditorShape::Capsular;
    formaLibreEnabled = false;
    tabletShapesVisible = false;
    capsuleCaptions = true;
}

void MedicationEditor::clickShape(EditorShape s)
{
    shape = s;
    formaLibreEnabled = s == EditorShape::Libre;
    if (formaLibreEnabled)
        focusRequest = QStringLiteral("edtForma");
}

void MedicationEditor::clickColour(EditorColour c)
{
    colour = c;
    if (c == EditorColour::Libre) {
        colorLibreEnabled = true;
        focusRequest = QStringLiteral("edtColor");
        // A free colour starts with both halves white. They are then set through the swatches,
        // which leave Libre selected.
        colorI = colorD = QColor(Qt::white);
        return;
    }
    colorLibreEnabled = false;
    colorI = colorD = namedColour(c);
}

void MedicationEditor::clickSize(int v)
{
    volumen = (v >= 1 && v <= 3) ? v : 0;
}

// Stores the picked colour, then makes the named choice follow the halves. The text colour has no
// part in that and returns early.
void MedicationEditor::setSwatch(EditorSwatch which, const QColor& c)
{
    if (which == EditorSwatch::ColorT) {
        colorT = c;
        return;
    }
    const QColor oldI = colorI, oldD = colorD;
    if (which == EditorSwatch::ColorI) {
        colorI = c;
        // A tablet takes the colour picked for ColorI on both halves; a capsule keeps two separate
        // ones. Picking ColorD changes that half alone in either case.
        if (comprimido)
            colorD = c;
    } else {
        colorD = c;
    }
    if (colour != EditorColour::Libre)
        colour = EditorColour::Ninguno;
    if (colorI != oldI || colorD != oldD)
        alignColourWithHalves();
}

// Chooses the named colour that both halves share, or Libre when they differ or match none. Two
// halves of pure red give Roja; one red and one white give Libre, with an emptied name box that
// gets the focus.
void MedicationEditor::alignColourWithHalves()
{
    EditorColour named = EditorColour::Ninguno;
    if (colorI.rgb() == colorD.rgb())
        for (const ColourInfo& i : kColours)
            if (ColorABgr(colorI) == i.bgr)
                named = i.colour;
    colorLibre.clear();
    if (named == EditorColour::Ninguno) {
        colour = EditorColour::Libre;
        colorLibreEnabled = true;
        focusRequest = QStringLiteral("edtColor");
    } else {
        colour = named;
        colorLibreEnabled = false;
    }
}

void MedicationEditor::linkHalves()
{
    colorD = colorI;
}

// Gives the code the drawing uses, or -1 when the setting is "0", when neither tablet nor capsule
// is chosen, or when a tablet has no shape or a free one.
int MedicationEditor::pictureShapeCode() const
{
    if (m_settings.iVerPastilla == QLatin1String("0"))
        return -1;
    // The capsule is tested first because Octogonal and Capsular mean something else for a tablet:
    // 7 and 3 here, but 5 and 6 in the switch below.
    if (capsula)
        return shape == EditorShape::Octogonal ? 7 : 3;
    if (!comprimido)
        return -1;
    switch (shape) {
    case EditorShape::Ovalada:
        return 1;
    case EditorShape::Redonda:
        return 2;
    case EditorShape::Cuadrada:
        return 4;
    case EditorShape::Octogonal:
        return 5;
    case EditorShape::Capsular:
        return 6;
    case EditorShape::Corazon:
        return 8;
    case EditorShape::Triangular:
        return 9;
    default:
        return -1;
    }
}

QImage MedicationEditor::picture(const QColor& background) const
{
    if (!blisterSi)
        return {};
    PillLook look;
    look.indice = pictureShapeCode();
    // Without a size chosen the picture is drawn medium.
    look.tamano = volumen == 3 ? 2 : volumen == 2 ? 1 : volumen == 1 ? 0 : 1;
    look.ranura = ranura ? (ranura2 ? 2 : 1) : 0;
    // A named colour paints both halves from the table; only without one do colorI and colorD
    // decide.
    if (colour != EditorColour::Ninguno && colour != EditorColour::Libre) {
        look.primero = look.segundo = namedColour(colour);
    } else {
        look.primero = colorI;
        look.segundo = colorD;
    }
    look.bicapa = bicapa;
    look.texto = texto;
    look.colorTexto = colorT;
    return DibujarPastilla(look, background, kPorcionEntera, 1, false);
}

// Returns at the first failed check with the message and the box to focus, so the order below is
// the order in which the user meets the problems. It also changes state: without stock control it
// sets the units to "0", so it has to run before save().
EditorCheck MedicationEditor::validate()
{
    // A text longer than its column is refused with a word, never cut: the
    // catalogue keeps the name the pharmacist sees.
    const struct {
        const QString& text;
        const char* column;
        const char* box;
        const char* caption;
        bool basic; // checked when the basic boxes are edited; stored trimmed
    } texts[] = {{nombre, "Medicamento", "edtNombre", "NOMBRE", true},
                 {descripcion, "Descripcion", "edtDescripcion", "DESCRIPCION", true},
                 {descUsuario, "DescUsuario", "edtDescUsuario", "DESCRIPCION USUARIO", false},
                 {texto, "TextPastilla", "EdtTexto", "TEXTO", false},
                 {descNoSpd, "DescNoSPD", "DESCNOSPD", "DESCRIPCION", false}};
    const Schema& schema = Schema::builtIn(DatabaseKind::Main);
    for (const auto& t : texts) {
        const SchemaColumn* c = schema.column(QStringLiteral("Medicamento"), QLatin1String(t.column));
        // Names that cannot be edited here are not measured, so the user is never held up by a box
        // that is out of reach.
        if (t.basic && !m_basic)
            continue;
        // A column missing from the schema or without a size sets no limit.
        if (c && c->size > 0 && (t.basic ? t.text.trimmed() : t.text).size() > c->size)
            return refuse(msg("ERR_TEXTO_LARGO", "EL TEXTO ES DEMASIADO LARGO: %1 (MAXIMO %2 CARACTERES)")
                              .arg(QLatin1String(t.caption))
                              .arg(c->size),
                          t.box);
    }
    if (m_basic) {
        const QString code = codigo.trimmed();
        if (code.isEmpty())
            return refuse(msg("ERR_MEDICAMENTO_CODIGO_NO_INTRODUCIDO", "INTRODUCIR CODIGO MEDICAMENTO"), "edtCodigo");
        // With this country the limit is nine digits, and the added "999" turns the 999999 of the
        // shared message into 999999999.
        if (m_settings.pais == QLatin1String("6") && code.size() > 9)
            return refuse(msg("ERR_MEDICAMENTO_CODIGO_INCORRECTO",
                              "CÓDIGO MEDICAMENTO INCORRECTO. HA DE SER MENOR O IGUAL QUE 999999")
                              + QStringLiteral("999"),
                          "edtCodigo");
        bool ok = false;
        const qint64 n = code.toLongLong(&ok);
        // edited() keeps the code in an int. Parsing it as 64 bits first lets 3000000000 be
        // recognised as too large and refused here.
        if (!ok || n <= 0 || n > std::numeric_limits<int>::max())
            return refuse(msg("ERR_DATO_NUMERICO", "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO"),
                          "edtCodigo");
        const bool anyLength = m_settings.pais == QLatin1String("6") || m_settings.pais == QLatin1String("9")
            || m_settings.pais == QLatin1String("15");
        // Only a new code is held to six digits, so an existing row with a longer one can still be
        // edited. With country "0", 1234567 is refused unless integracionCofa is on.
        if (m_new && !anyLength && n > 999999 && !m_settings.integracionCofa)
            return refuse(msg("ERR_MEDICAMENTO_CODIGO_INCORRECTO",
                              "CÓDIGO MEDICAMENTO INCORRECTO. HA DE SER MENOR O IGUAL QUE 999999"),
                          "edtCodigo");
        // In Spain and Portugal the six digits and the seven with their
        // check digit are one medicine: either one stored is the code typed.
        if (m_new && FormaEnCatalogo(code, PaisDeTexto(m_settings.pais), [this](const QString& forma) {
                // The range is tested before toInt(), which yields 0 for a number that does not
                // fit and would make the lookup ask for code 0.
                return forma.toLongLong() <= std::numeric_limits<int>::max() && m_store.exists(forma.toInt());
            }))
            return refuse(msg("ERR_MEDICAMENTO_CODIGO_REPETIDO", "CÓDIGO MEDICAMENTO YA EXISTENTE"), "edtCodigo");
        // The price may be left blank; edited() then stores null.
        if (!pvp.trimmed().isEmpty()) {
            const auto price = localNumber(pvp.trimmed());
            if (!price || *price < 0)
                return refuse(msg("ERR_DATO_NUMERICO", "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO")
                                  + QStringLiteral(": PVP"),
                              "edtPVP");
        }
        if (nombre.trimmed().isEmpty())
            return refuse(msg("ERR_MEDICAMENTO_NOMBRE_NO_INTRODUCIDO", "INTRODUCIR NOMBRE MEDICAMENTO"), "edtNombre");
        if (descripcion.trimmed().isEmpty())
            return refuse(msg("ERR_MEDICAMENTO_DESCRIPCION_NO_INTRODUCIDO", "INTRODUCIR DESCRIPCION MEDICAMENTO"),
                          "edtDescripcion");
    }
    // A medicine that is not blistered needs only its reason, so the units and colour checks below
    // are skipped.
    if (blisterNo) {
        if (descNoSpd.trimmed().isEmpty())
            return refuse(msg("ERR_MEDICAMENTO_DESCRIPCION_NO_INTRODUCIDO", "INTRODUCIR DESCRIPCION MEDICAMENTO"),
                          "DESCNOSPD");
        return {true, {}, {}};
    }
    if (m_settings.iGestionarInventario) {
        // Units must be above zero for a blisterable medicine, except when paSi is on.
        if (blisterSi && !paSi) {
            bool ok = false;
            const int u = unidades.trimmed().toInt(&ok);
            if (!ok || u <= 0)
                return refuse(msg("ERR_DATO_NUMERICO", "EL DATO A INTRODUCIR DEBE SER NUMERICO MAYOR QUE CERO"),
                              "edtUnidades");
        }
        if (colour == EditorColour::Libre && colorLibre.trimmed().isEmpty())
            return refuse(msg("ERR_FALTA_COLOR", "INTRODUCIR COLOR DEL MEDICAMENTO"), "edtColor");
        return {true, {}, {}};
    }
    // Without stock control the units are not asked for, and edited() will store 0 for a
    // blisterable medicine.
    unidades = QStringLiteral("0");
    return {true, {}, {}};
}

// Builds the record from the fields without writing anything. An existing row starts as a copy of
// m_read, so a column not handled here keeps the value it was opened with; a new one starts blank
// and marked as manual.
MedicationRecord MedicationEditor::edited() const
{
    MedicationRecord r;
    if (!m_new) {
        // Built over the row as opened: what differs from it is what this
        // editor changed.
        if (!m_read)
            throw DatabaseError(QStringLiteral("medication %1 was not opened").arg(m_id));
        r = *m_read;
    } else {
        r.iManual = 1;
    }
    if (m_basic) {
        // Only a new row takes its code from the box. An existing one keeps the code it was read
        // with, which is also the key save() writes to.
        if (m_new)
            r.idMedicamento = codigo.trimmed().toInt();
        const auto price = localNumber(pvp.trimmed());
        r.PVP = pvp.trimmed().isEmpty() ? std::nullopt : price;
        r.Medicamento = nombre.trimmed();
        r.Descripcion = descripcion.trimmed();
    }
    // The text load() made up from name and description goes back as empty, so opening and
    // accepting a row does not freeze it as a description of the user's own.
    if (!m_new)
        r.DescUsuario = descUsuario != r.Medicamento + u' ' + r.Descripcion ? descUsuario : QString();
    else
        r.DescUsuario = descUsuario;
    r.Definido = true;
    r.SPD = blisterSi;
    r.IPrinActiv = paSi ? 1 : 0;
    r.DescNoSPD = descNoSpd;
    if (blisterSi) {
        r.Comprimido = comprimido;
        r.Capsula = capsula;
        // Without a shape or colour chosen the texts are left empty rather
        // than holding a yes/no letter that descriptions would print.
        r.Forma.clear();
        r.Color.clear();
        if (shape == EditorShape::Libre) {
            r.Forma = formaLibre;
            r.Shape = -1;
        } else {
            // With no shape chosen nothing matches: Forma stays empty and Shape keeps the value of
            // the row.
            for (const ShapeInfo& i : kShapes)
                if (i.shape == shape) {
                    r.Forma = msg(i.key, i.def);
                    r.Shape = i.code;
                }
        }
        // A capsule stores no shape text; Shape alone tells the soft one, 3, from the hard one, 4.
        if (capsula)
            r.Forma.clear();
        if (colour == EditorColour::Libre) {
            r.Color = colorLibre;
        } else {
            for (const ColourInfo& i : kColours)
                if (i.colour == colour)
                    r.Color = msg(i.key, i.def);
        }
        if (volumen >= 1 && volumen <= 3)
            r.Volumen = volumen;
        r.Ranura = ranura ? (ranura2 ? 2 : 1) : 0;
        r.Bicapa = bicapa;
        r.TextPastilla = texto;
        r.ColorD = TextoDeColor(colorD);
        r.ColorI = TextoDeColor(colorI);
        r.ColorT = TextoDeColor(colorT);
        bool ok = false;
        const int u = unidades.trimmed().toInt(&ok);
        // An empty or non-numeric box is stored as null, not as 0.
        r.Unidades = ok ? std::optional<int>(u) : std::nullopt;
        r.IdMedAgru = grupo;
    }
    return r;
}

// Runs a row through load() and edited() on a separate editor, so the fields on screen are
// untouched. The row as opened and the row as now stored both pass through here, which gives their
// blanks and number texts the same form before they are compared.
QVariantMap MedicationEditor::asShown(const MedicationRecord& row) const
{
    // What this editor would store for the row opened and accepted as it
    // is: blank pill columns read as its defaults (an oval white tablet).
    MedicationEditor look(m_store, m_settings);
    look.m_id = row.idMedicamento;
    look.m_read = row;
    look.load(row);
    MedicationRecord shown = look.edited();
    // Accepting a medication is what defines it: that is never a mere look.
    shown.Definido = row.Definido;
    return shown.columns();
}

// Inserts a new row or writes the changes of an existing one. An outcome that refuses the write
// leaves its message in m_refusal and returns 0, a value validate() does not accept as a code.
int MedicationEditor::save()
{
    m_refusal.clear();
    const MedicationRecord r = edited();
    if (m_new) {
        m_store.insert(r);
        m_id = r.idMedicamento;
        return m_id;
    }
    // The SPD flag, units and pill of a medication decide how it is
    // blistered: another workstation's save of them is never reverted by a
    // copy read before it, nor a removed medication written to.
    RowEdit edit;
    edit.table = QStringLiteral("Medicamento");
    edit.where = QStringLiteral("idMedicamento = :key");
    edit.keys = {{QStringLiteral("key"), m_id}};
    // edited() above has already thrown if no row was read, so m_read holds a value here.
    edit.read = asShown(*m_read);
    edit.edited = r.columns();
    edit.shown = [this](const QVariantMap& stored) { return asShown(MedicationRecord::fromRow(stored)); };
    const RowEditResult saved = saveRowEdit(m_store.db(), edit);
    if (saved.outcome == RowEditOutcome::Deleted) {
        m_refusal = msg("WRN_MEDICAMENTO_BORRADO_EN_OTRO_PUESTO",
                        "ESTE MEDICAMENTO SE HA BORRADO EN OTRO PUESTO Y NO SE HA GUARDADO NADA.");
        return 0;
    }
    // m_read still holds the old copy after this refusal, so saving again without openEdit()
    // compares against that same copy.
    if (saved.outcome == RowEditOutcome::ChangedElsewhere) {
        m_refusal = msg("WRN_MEDICAMENTO_CAMBIADO_EN_OTRO_PUESTO",
                        "ESTE MEDICAMENTO SE HA CAMBIADO EN OTRO PUESTO DESDE QUE SE ABRIO Y NO SE HA GUARDADO "
                        "NADA. SE MUESTRA COMO ESTA AHORA: REPITA EL CAMBIO SI HACE FALTA.");
        return 0;
    }
    // Reads the row back so that a further save from the open dialog is compared with what is
    // stored now, not with the row as first opened.
    m_read = m_store.find(m_id);
    return m_id;
}

} // namespace qorv

/*
 * Turns a medication record into a small picture of its pill, whole or cut to a portion. The
 * record is first reduced to a look: shape index, size, colours, groove and text. The index then
 * chooses the template image, the size table and the way of cutting, so the three must agree on
 * its meaning. The template is stretched to size, its marker colours are swapped for the pill's,
 * the cut is painted over it and the text goes on last. An index of -1 stands for no drawing.
 */
#include "catalogue/PillPicture.h"

#include "base/Language.h"
#include "catalogue/MedicationStore.h"
#include "rules/SharedUtils.h"
#include "settings/ColourText.h"
#include "settings/Preferences.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace qorv {

namespace {

// Marker colours of the templates, not colours that are shown: DibujarPastilla() replaces each by
// a colour of the pill or of the background. They carry full alpha because the comparison there
// forces it.
constexpr QRgb kBlanco = 0xFFFFFFFF;
constexpr QRgb kRojo = 0xFFFF0000;
constexpr QRgb kNegro = 0xFF000000;
constexpr QRgb kAzul = 0xFF0000FF;
constexpr QRgb kAmarillo = 0xFFFFFF00;
const QColor kGrisContorno(0x80, 0x80, 0x80);
const QColor kGrisCorte(0xC0, 0xC0, 0xC0);

// 96 pixels per inch, as the Windows screen the sizes were made for.
constexpr int kDotsPerMeter = 3780;

enum class Grupo { Alargada, Compacta, Ninguno };

// Only decides how a portion is cut. Shapes 7, 8 and 9 fall in no group, so for them only the half
// is drawn and any other portion leaves the pill whole.
Grupo grupoDe(int indice)
{
    switch (indice) {
    case 1:
    case 3:
    case 6:
        return Grupo::Alargada;
    case 2:
    case 4:
    case 5:
        return Grupo::Compacta;
    default:
        return Grupo::Ninguno;
    }
}

// Compares with the word in the current language, ignoring case and outer spaces, so a colour
// recorded in another language does not match.
bool esPalabra(const QString& color, const char* key, const char* def)
{
    return color.trimmed().compare(Lng(QLatin1String(key), QString::fromUtf8(def)), Qt::CaseInsensitive) == 0;
}

// The point size becomes pixels through the image's own resolution, which must be set before this
// call: at 96 pixels per inch, 9 points are 12 pixels. A size that scaling has brought down to 0
// writes nothing.
void escribirTexto(QImage& img, const PillLook& look, int fontSize)
{
    if (look.texto.isEmpty() || fontSize <= 0)
        return;
    QPainter p(&img);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(fontSize);
    // Without smoothing each text pixel has exactly the text colour, and no blended shades appear
    // around the letters.
    f.setStyleStrategy(QFont::NoAntialias);
    p.setFont(f);
    p.setPen(look.colorTexto);
    const QFontMetrics fm(f, &img);
    const int tw = fm.horizontalAdvance(look.texto);
    const int th = fm.height();
    // A text wider than the pill gives a negative start and loses the same on both sides: 35
    // pixels on a width of 25 start at -5.
    const int x = (img.width() - tw) / 2;
    const int y = (img.height() - th) / 2;
    p.drawText(QRect(x, y, std::max(tw, 1), th), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, look.texto);
}

// The cut of a portion: pixels removed are painted in the background and
// cut lines in light grey.
class Corte {
public:
    Corte(QImage& img, const QColor& fondo)
        : m_img(img)
        , m_fondo(fondo.rgb())
        , m_corte(kGrisCorte.rgb())
    {
    }
    void quitar(int x, int y) { poner(x, y, m_fondo); }
    void linea(int x, int y) { poner(x, y, m_corte); }
    // The last column is included, so a cut line in that same column must be drawn afterwards or
    // it would be erased.
    void quitarColumnas(int hasta) // columns 0..hasta
    {
        for (int y = 0; y < m_img.height(); ++y)
            for (int x = 0; x <= hasta; ++x)
                quitar(x, y);
    }
    void lineaColumna(int x, int y0, int y1)
    {
        for (int y = y0; y <= y1; ++y)
            linea(x, y);
    }
    void lineaFila(int y, int x0, int x1)
    {
        for (int x = x0; x <= x1; ++x)
            linea(x, y);
    }

private:
    // Points outside the image are dropped, so the cutting loops need no bounds of their own.
    void poner(int x, int y, QRgb c)
    {
        if (x >= 0 && y >= 0 && x < m_img.width() && y < m_img.height())
            m_img.setPixel(x, y, c);
    }
    QImage& m_img;
    QRgb m_fondo;
    QRgb m_corte;
};

// Removes from the left and the top, so what remains is the right or lower right part. In each
// case the removal comes before the lines, which share its border pixels.
void cortar(QImage& img, const QColor& fondo, int indice, int porcion)
{
    const int w = img.width();
    const int h = img.height();
    const int cx = (w - 1) / 2;
    const int cy = (h - 1) / 2;
    Corte c(img, fondo);
    // Holds for every shape, so it comes before the grouping. At a width of 25 the middle is
    // column 12: 0 to 12 are removed, 12 becomes the line and 13 to 24 remain.
    if (porcion == kPorcionMitad) {
        c.quitarColumnas(cx);
        c.lineaColumna(cx, 0, h - 1);
        return;
    }
    const Grupo g = grupoDe(indice);
    if (g == Grupo::Alargada) {
        // Last column to remove, counted from the left. At a width of 60 a third gives 40, which
        // leaves the line and 19 columns; a quarter gives 45, the line and 14.
        int hasta = -1;
        bool conLinea = false;
        switch (porcion) {
        case kPorcionTercio:
            hasta = (2 * w) / 3;
            conLinea = true;
            break;
        case kPorcionCuarto:
            hasta = (3 * w) / 4;
            conLinea = true;
            break;
        case kPorcionTresCuartos:
            hasta = w / 4;
            break;
        case kPorcionDosTercios:
            hasta = w / 3;
            break;
        case kPorcionOctavo:
            hasta = (7 * w) / 8;
            conLinea = true;
            break;
        default:
            return;
        }
        hasta = std::min(hasta, w - 1);
        c.quitarColumnas(hasta);
        if (conLinea)
            c.lineaColumna(hasta, 0, h - 1);
        return;
    }
    if (g != Grupo::Compacta)
        return;
    const int filasBajas = h - cy; // rows cy .. h-1
    switch (porcion) {
    case kPorcionTercio:
        // The lower half without the triangle next to the cut on its left.
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < w; ++x)
                c.quitar(x, y);
        // The border moves one column left per row. At 25 by 25 it starts at column 12 in row 12
        // and reaches column 0 in row 24.
        for (int y = cy; y < h; ++y) {
            const int k = y - cy;
            const int borde = cx - k;
            for (int x = 0; x < borde; ++x)
                c.quitar(x, y);
            // The slanted line stops after three quarters of the lower rows: with 13 rows, 4 * k <
            // 39 draws it for k from 0 to 9.
            if (borde >= 0 && 4 * k < 3 * filasBajas)
                c.linea(borde, y);
        }
        c.lineaFila(cy, cx, w - 1);
        break;
    case kPorcionCuarto:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (y < cy || x < cx)
                    c.quitar(x, y);
        c.lineaFila(cy, cx, w - 1);
        c.lineaColumna(cx, cy, h - 1);
        break;
    case kPorcionTresCuartos:
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x)
                c.quitar(x, y);
        c.lineaColumna(cx, 0, cy);
        c.lineaFila(cy, 0, cx);
        break;
    case kPorcionDosTercios:
        // The upper left quadrant goes entirely and the lower left one loses its upper triangle;
        // the right half stays untouched.
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x)
                c.quitar(x, y);
        for (int y = cy; y < h; ++y) {
            const int k = y - cy;
            const int borde = cx - k;
            for (int x = 0; x < borde; ++x)
                c.quitar(x, y);
            if (borde >= 0)
                c.linea(borde, y);
        }
        c.lineaColumna(cx, 0, cy);
        break;
    case kPorcionOctavo:
        // The triangle of the lower right quadrant above its diagonal.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool enCuadrante = x >= cx && y >= cy;
                // Compares the slopes by cross products, so no division rounds or fails on a tiny
                // image. At 25 by 25 it comes down to x >= y: pixel (20, 15) stays and (15, 20)
                // goes.
                const bool sobreDiagonal = (x - cx) * (h - 1 - cy) >= (y - cy) * (w - 1 - cx);
                if (!enCuadrante || !sobreDiagonal)
                    c.quitar(x, y);
            }
        c.lineaFila(cy, cx, w - 1);
        c.lineaColumna(cx, cy, h - 1);
        break;
    default:
        break;
    }
}

} // namespace

PillSettings PillSettings::fromPreferences()
{
    PillSettings s;
    if (Preferences)
        s.iVerPastilla = Preferences->iVerPastilla;
    return s;
}

// A capsule is settled first and needs no shape: an empty one gives 3. A tablet without a shape,
// or with one not listed, gives -1, as does anything that is neither.
int IndiceForma(bool comprimido, bool capsula, const std::optional<int>& shape)
{
    if (capsula)
        return shape == 3 ? 7 : 3;
    if (!comprimido || !shape)
        return -1;
    switch (*shape) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 5;
    case 4:
        return 3;
    case 8:
        return 8;
    case 9:
        return 9;
    default:
        return -1;
    }
}

PillLook ColoresMedicamento(const std::optional<MedicationRecord>& m, const PillSettings& settings)
{
    PillLook look;
    if (!m)
        return look;
    // The colour word only sets a starting colour for both halves, white if no word matches; the
    // separate colour texts below then take its place. ColorDeBgr takes blue in the high byte, so
    // 0xFF0000 is blue and 0x0000FF red.
    QColor base(Qt::white);
    if (esPalabra(m->Color, "STR_CAZUL", "AZUL"))
        base = ColorDeBgr(0xFF0000);
    else if (esPalabra(m->Color, "STR_CAMARILLA", "AMARILLA"))
        base = ColorDeBgr(0x00FFFF);
    else if (esPalabra(m->Color, "STR_CROJA", "ROJA"))
        base = ColorDeBgr(0x0000FF);
    look.segundo = base;
    look.primero = base;
    if (!m->ColorD.isEmpty())
        look.segundo = ColorDeTexto(m->ColorD, look.segundo);
    if (!m->ColorI.isEmpty())
        look.primero = ColorDeTexto(m->ColorI, look.primero);
    if (!m->ColorT.isEmpty())
        look.colorTexto = ColorDeTexto(m->ColorT, look.colorTexto);
    look.indice = IndiceForma(m->Comprimido, m->Capsula, m->Shape);
    if (look.indice == 3 && !m->Capsula)
        look.indice = 6; // the capsule-shaped tablet has a drawing of its own
    // Recorded sizes 1 to 3 become the table positions 0 to 2. A missing size gives -1, for which
    // TamanoPastilla() uses no table.
    look.tamano = m->Volumen.value_or(0) - 1;
    look.texto = m->TextPastilla;
    const int ranura = m->Ranura.value_or(0);
    look.ranura = (ranura == 1 || ranura == 2) ? ranura : 0;
    look.bicapa = m->Bicapa;
    // Must stay after the shape is worked out, which would otherwise overwrite the -1.
    if (settings.iVerPastilla == QLatin1String("0"))
        look.indice = -1;
    return look;
}

// Gives the index without the step from 3 to 6 made in ColoresMedicamento(): a capsule-shaped
// tablet is 3 here and 6 in a look, so the two results are not interchangeable.
int FormaMedicamento(const std::optional<MedicationRecord>& m, const PillSettings& settings)
{
    if (!m || settings.iVerPastilla == QLatin1String("0"))
        return -1;
    return IndiceForma(m->Comprimido, m->Capsula, m->Shape);
}

QString NombrePlantilla(int indice, int ranura, bool bicapa, bool blister)
{
    if (indice == -1 || indice == 0)
        return {};
    // One blister picture serves all shapes, but the test above comes first, so a medication
    // without a shape gets none.
    if (blister)
        return QStringLiteral("PRBLISTER");
    // The double groove has its own drawing only for indices 2, 4 and 6. For example, index 2 with
    // groove 2 and two layers gives PRDREDONDAD, while index 1 ignores the groove.
    const bool doble = ranura == 2;
    switch (indice) {
    case 1:
        return bicapa ? QStringLiteral("PRDOVALADAD") : QStringLiteral("PROVALADA");
    case 2:
        if (bicapa)
            return doble ? QStringLiteral("PRDREDONDAD") : QStringLiteral("PRREDONDAD");
        return doble ? QStringLiteral("PRDREDONDA") : QStringLiteral("PRREDONDA");
    case 3:
        return QStringLiteral("PCAPSULA");
    case 4:
        if (bicapa)
            return doble ? QStringLiteral("PRDCUADRADAD") : QStringLiteral("PRCUADRADAD");
        return doble ? QStringLiteral("PRDCUADRADA") : QStringLiteral("PRCUADRADA");
    case 5:
        return QStringLiteral("POCTOGONAL");
    case 6:
        if (bicapa)
            return doble ? QStringLiteral("PRDCAPSULARD") : QStringLiteral("PRCAPSULARD");
        return doble ? QStringLiteral("PRDCAPSULAR") : QStringLiteral("PRCAPSULAR");
    case 7:
        return QStringLiteral("POVALADA");
    case 8:
        return bicapa ? QStringLiteral("PRCORAZOND") : QStringLiteral("PRCORAZON");
    case 9:
        return bicapa ? QStringLiteral("PRTRIANGULOD") : QStringLiteral("PRTRIANGULO");
    default:
        return {};
    }
}

// Gives a null image both for an index without a name and for a resource that does not load, so
// callers need a single isNull() test.
QImage PlantillaPastilla(int indice, int ranura, bool bicapa, bool blister)
{
    const QString name = NombrePlantilla(indice, ranura, bicapa, blister);
    if (name.isEmpty())
        return {};
    return QImage(QStringLiteral(":/qorv/pills/") + name + QStringLiteral(".png"));
}

PillSize TamanoPastilla(int indice, int tamano, int escala)
{
    PillSize s;
    // Guards the table access. Outside this range, or with an unlisted index, the defaults of
    // PillSize are what gets scaled.
    if (tamano >= 0 && tamano <= 2) {
        static const PillSize kOval[3] = {{40, 25, 7}, {60, 30, 8}, {73, 42, 9}};
        static const PillSize kLarga[3] = {{50, 25, 7}, {65, 30, 8}, {80, 38, 10}};
        static const PillSize kCompacta[3] = {{25, 25, 5}, {35, 35, 7}, {45, 45, 9}};
        switch (indice) {
        case 1:
        case 7:
            s = kOval[tamano];
            break;
        case 3:
        case 6:
            s = kLarga[tamano];
            break;
        case 2:
        case 4:
        case 5:
        case 8:
        case 9:
            s = kCompacta[tamano];
            break;
        default:
            break;
        }
    }
    // Keeps a scale of 0 or less from dividing by zero or turning sizes negative. The division
    // drops fractions: 60 by 30 with font 8 at scale 4 gives 15 by 7 with font 2.
    escala = std::max(escala, 1);
    s.width /= escala;
    s.height /= escala;
    s.fontSize /= escala;
    return s;
}

QImage DibujarPastilla(const PillLook& look, const QColor& fondo, int porcion, int escala, bool blister)
{
    const PillSize size = TamanoPastilla(look.indice, look.tamano, escala);
    // A large scale can bring a side down to 0, which would make a null image, hence at least one
    // pixel each way.
    QImage img(std::max(size.width, 1), std::max(size.height, 1), QImage::Format_RGB32);
    img.setDotsPerMeterX(kDotsPerMeter);
    img.setDotsPerMeterY(kDotsPerMeter);
    img.fill(Qt::white);

    const QImage plantilla = PlantillaPastilla(look.indice, look.ranura, look.bicapa, blister);
    if (!plantilla.isNull()) {
        QPainter p(&img);
        // The fast transformation copies existing pixels. A smooth one would blend neighbouring
        // markers into shades that the swap below does not recognise.
        p.drawImage(img.rect(),
                    plantilla.scaled(img.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                        .convertToFormat(QImage::Format_RGB32));
    }
    escribirTexto(img, look, size.fontSize);

    if (look.indice == -1) {
        img.fill(fondo);
    } else {
        const QRgb primero = look.primero.rgb();
        const QRgb segundo = look.segundo.rgb();
        // A grooved pill shows its line in the outline grey. Without a groove the line takes one
        // of the pill's own colours: the first with two layers, else the second.
        const QRgb linea = (look.ranura == 1 || look.ranura == 2) ? kGrisContorno.rgb()
            : look.bicapa                                         ? primero
                                                                  : segundo;
        const QRgb contorno = kGrisContorno.rgb();
        const QRgb alrededor = fondo.rgb();
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                // The alpha byte is forced so that the pixel can equal a marker. Each pixel is
                // swapped once, so a first colour of pure red is not taken for the red marker and
                // changed again.
                switch (row[x] | 0xFF000000) {
                case kBlanco:
                    row[x] = primero;
                    break;
                case kRojo:
                    row[x] = segundo;
                    break;
                case kNegro:
                    row[x] = contorno;
                    break;
                case kAzul:
                    row[x] = linea;
                    break;
                case kAmarillo:
                    row[x] = alrededor;
                    break;
                default:
                    break;
                }
            }
        }
    }
    cortar(img, fondo, look.indice, porcion);
    // The swap also recolours text pixels equal to a marker, turning black letters grey, and the
    // cut paints over others. Writing again at the same place restores the whole text in its own
    // colour.
    if (look.indice != -1)
        escribirTexto(img, look, size.fontSize);
    return img;
}

// An unavailable store and an unknown id are treated alike: both pass an empty record on, and a
// picture is still returned. Only the value 1 asks for the blister picture.
QImage DibujarMedicamento(int idMedicamento, const QColor& fondo, int porcion, int escala, int blister)
{
    std::optional<MedicationRecord> m;
    if (MedicationStore::available())
        m = MedicationStore().find(idMedicamento);
    return DibujarPastilla(ColoresMedicamento(m), fondo, porcion, escala, blister == 1);
}

QImage CargarImagenQR(const QString& fichero)
{
    QImage img;
    // On failure a fresh null image is returned, so nothing a failed load may have left in `img`
    // reaches the caller.
    if (!CargarImagenFichero(fichero, img))
        return {};
    return img;
}

} // namespace qorv

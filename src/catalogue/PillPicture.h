#pragma once
// Pictures of a medication's pill, drawn from its physical description in
// the catalogue: a template picture of the shape, recoloured by pixel
// colour (white body, red second body, black outline, blue score or layer
// line, yellow surround), the imprint written on it, optionally cut to the
// portion that goes into a cell.
#include "catalogue/MedicationRecord.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

namespace qorv {

// Portion codes of the pictures.
enum PorcionPastilla {
    kPorcionEntera = 1,
    kPorcionMitad = 2,
    kPorcionTercio = 3,
    kPorcionCuarto = 4,
    kPorcionTresCuartos = 5,
    kPorcionDosTercios = 6,
    kPorcionOctavo = 8,
};

struct PillSettings {
    QString iVerPastilla = QStringLiteral("1"); // "0": no pictures
    static PillSettings fromPreferences();
};

// What the drawing needs of a medication.
struct PillLook {
    int indice = -1; // shape index (IndiceForma)
    int tamano = 1; // size 0 small, 1 medium, 2 large
    int ranura = 0; // score 0 none, 1 single, 2 double
    QString texto; // imprint
    QColor segundo = QColor(Qt::white);
    QColor primero = QColor(Qt::white);
    QColor colorTexto = QColor(Qt::white);
    bool bicapa = false;
};

// The shape index of a kind and shape code: tablets 0 -> 1 oval, 1 -> 2
// circular, 2 -> 4 square, 3 -> 5 octagonal, 4 -> 3 capsule-shaped, 8 heart,
// 9 triangle; capsules 3 -> 7 soft oval, other -> 3; -1 otherwise. A
// medication that is both counts as a capsule.
int IndiceForma(bool comprimido, bool capsula, const std::optional<int>& shape);

// Index, size, score, imprint, colours and layers of a medication; the
// defaults (no shape, all white) for none.
PillLook ColoresMedicamento(const std::optional<MedicationRecord>& medicamento,
                            const PillSettings& settings = PillSettings::fromPreferences());

// The shape index; -1 when there is no medication, no shape or pictures are
// switched off.
int FormaMedicamento(const std::optional<MedicationRecord>& medicamento,
                     const PillSettings& settings = PillSettings::fromPreferences());

// The template picture of an index, score and layer flag (a blister cell
// with `blister`); null for none.
QImage PlantillaPastilla(int indice, int ranura, bool bicapa, bool blister);
// Its resource name ("PRREDONDA", ...); empty for none.
QString NombrePlantilla(int indice, int ranura, bool bicapa, bool blister);

// Picture size and font size (points) of an index and size; the font size
// is 8 (the default) for the 80 x 40 fallback.
struct PillSize {
    int width = 80;
    int height = 40;
    int fontSize = 8;
};
PillSize TamanoPastilla(int indice, int tamano, int escala);

// The drawing. `escala` divides the sizes (fractions dropped), `porcion` is
// a PorcionPastilla code, `blister` draws the blister-cell template.
QImage DibujarPastilla(const PillLook& look, const QColor& fondo, int porcion, int escala, bool blister);

// The pill of the catalogue's medication `idMedicamento` (the data module's
// database): the background rectangle when it is not found.
QImage DibujarMedicamento(int idMedicamento, const QColor& fondo, int porcion, int escala, int blister);

// A picture file (BMP, PNG, GIF or JPEG by its first bytes) for a report
// image; null when the file does not load.
QImage CargarImagenQR(const QString& fichero);

} // namespace qorv

#pragma once
// Filling a blister by hand: the guide that shows, for one dose, how many
// pills go into each of the 28 cells, with the medication, its lot and a
// warning. Here are the guide's texts and choices without widgets; the
// guide dialog itself draws the shared blister widget and is handed to the
// load screens through FillingGuides.
#include "machine/Fraction.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qorv {

class TDosis;

// The three guides: the round blister, the square one, the square one seen
// from the front.
enum class GuideKind { Round, Square, Front };

// What the blister type (preference TipoBlister) asks for each hand dose.
enum class GuideChoice {
    Show, // a guide of `kind`
    Confirm, // exchange mode (3): no guide, the dose counts as confirmed
    Cancel, // any other type: the dose counts as cancelled
};
struct GuideForType {
    GuideChoice choice = GuideChoice::Cancel;
    GuideKind kind = GuideKind::Square;
};
GuideForType guideForBlisterType(int tipoBlister);

// The text of a portion in a cell or a warning: "1/2", "1/4", "1/8", "1/3",
// "2/3" (the same in every guide); empty for a whole pill.
QString fractionText(const Fraction& porcion);

// The text of one cell from its count: empty for 0 (or a count that is not
// a number); the count for whole pills; for a portion, the fraction alone
// for a count of 1, else the count with the fraction in brackets: " ( 1/2 )"
// in the square guides, "(1/2)" in the round one.
QString cellText(GuideKind kind, const QString& count, const Fraction& porcion);
QString TextoCeldaCuadrado(const QString& count, const Fraction& porcion);
QString TextoCeldaRedondo(const QString& count, const Fraction& porcion);
QString TextoCeldaCuadradoDelante(const QString& count, const Fraction& porcion);

// The 28 cell texts of a dose text (28 counts joined by ";"), in the order
// the text gives them: Monday breakfast, lunch, dinner, night, then Tuesday
// and so on. Missing counts give empty cells.
QStringList cellTexts(GuideKind kind, const QString& doseText, const Fraction& porcion);

// The cell a count of the dose text goes to, by its position (0-based):
// the weekday 1..7 and the take 0 breakfast .. 3 night; the cell names of
// the guides are "D1".."D7", "C1".., "T1".., "N1"...
struct GuideCell {
    int day = 1;
    int take = 0;
};
GuideCell guideCell(int position);
QString guideCellName(int position);

// The warning of a dose and its kind: 0 none, 1 careful handling or
// blistered medication (red icon), 2 a portion of a pill, 3 a notice of the
// treatment line (green).
struct DoseWarning {
    int kind = 0;
    QString text;
};
struct DoseWarningFacts {
    bool iavisoMP = false;
    bool iavisoBli = false;
    int iaviso = 0;
    QString laviso;
    Fraction porcion = Fraction::whole();
};
DoseWarning TextoAvisoDosis(const DoseWarningFacts& facts);
DoseWarning TextoAvisoDosis(const TDosis& dose);

// The blister picture of the round guide: the program's language
// (preference Idioma: 0 Spanish, 1 Portuguese, 2 French, 3 English, 4
// Italian, any other English), or the reminder device's blister.
enum class GuidePicture { Spanish, Portuguese, French, English, Italian, Device };
GuidePicture guidePicture(int idioma, bool reminderDevice);
// The patient has the reminder device: DeviceToma 1, or ICarporToma set and 1.
bool usesReminderDevice(const QVariant& deviceToma, const QVariant& icarporToma);

// Everything one guide shows.
struct FillingGuideRequest {
    GuideKind kind = GuideKind::Square;
    QString paciente; // patient name
    QString producto; // product name
    QString descripcion;
    QDate inicio; // the load's start (not shown)
    QString aviso; // warning text
    int tipoAviso = 0; // warning kind 0..3
    QString caducidad; // "mm/yyyy" or empty
    QString serie;
    QString lote; // empty: the lot panel is hidden
    Fraction porcion = Fraction::whole();
    QString dosis; // the 28 counts joined by ";"
    QString idMedicamento; // empty: no pill picture
    int idioma = 0;
    bool device = false; // reminder-device patient
};

// A request as the arguments of the guide's screen opener (and back): the
// load screens open the guide through the table of screen openers.
QVariantMap guideArguments(const FillingGuideRequest& request);
FillingGuideRequest guideFromArguments(const QVariantMap& arguments);

// The guide's caption: "PACIENTE" + two blanks + the patient's name.
QString guideCaption(const QString& paciente);

// Shows the guides. CONTINUAR gives 1, anything else 2.
class FillingGuides {
public:
    virtual ~FillingGuides() = default;
    virtual int showGuide(const FillingGuideRequest& request) = 0;
};

} // namespace qorv

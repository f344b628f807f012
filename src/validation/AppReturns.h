#pragma once
// The scanning app's return codes: the patient (3 digits), the load number
// (3 digits) and one bit per cell in use, three cells per octal digit, in
// chronological order from the load's first day. Each code becomes the
// load's device list (Adherencia_d, grid order, "-" for cells without a
// bit) with the date of the reading, and its return date when it has none.
#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qorv {

class TDM;

// Longest code and largest code file taken in.
inline constexpr int kAppCodeMaxLength = 100;
inline constexpr qint64 kAppFileMaxBytes = 1024 * 1024;

struct AppCode {
    int idPaciente = 0; // characters 1-3, 0 when not a number
    int refRecarga = 0; // characters 4-6, 0 when not a number
    QString bits; // "1" taken, "0" not taken
};

// The three bits of an octal digit; `bits` unchanged for any other value.
void DigitoABits(int digit, QString& bits);
AppCode DecodificarCodigo(const QString& code);

// The cells one code character stands for.
inline constexpr int kAppBitsPerCharacter = 3;

// Spreads the bits over the positions of `use` (the use list in the order
// the bits run): a position whose use value is "0" gives "-;", any other
// the next bit and ";" (empty once the bits have run out). The spare bits
// of the last character needed are left; null when the bits hold a
// character more than the positions in use need.
std::optional<QString> ExpandirCodigoCeldas(const QString& bits, const QStringList& use);

// The device list of a load from a code's bits. A weekly load's use list is
// turned to start on its first day and the result turned back to Monday
// first; a single-take load (toma 1..4) is chronological already. Null with
// `error` (a message naming the load) for a use list that is not 28 whole
// numbers or a code with more characters than its cells in use need.
std::optional<QString> ListaDispositivoDeBits(const QString& bits, const QString& usoAlveolo, const QDate& fechaInicio,
                                              int toma, QString* error = nullptr);

// The lines of a code file; null with `error` for a file that cannot be read
// or is larger than kAppFileMaxBytes.
std::optional<QStringList> LeerFicheroCodigosApp(const QString& path, QString* error);

// What storing one code did.
struct AppCodeResult {
    enum class Kind { Stored, NotFound, Refused, Empty } kind = Kind::Empty;
    QString message; // for Refused: what is wrong, naming the code
};
// GuardarAdherenciaRecarga: the app return of one code (today's date).
AppCodeResult GuardarAdherenciaRecarga(TDM& dm, const AppCode& code, const QDate& hoy = QDate::currentDate());

// ACEPTAR of the dialog: the typed code (when it decodes to a patient, a
// load and bits), then every code of the file, each stored on its own; the
// refusals come back named. `patient`/`load` end as the load the return
// screen should move to (0 when the codes named several patients).
struct AppAcceptResult {
    int idPaciente = 0;
    int refRecarga = 0;
    int stored = 0;
    QStringList refused;
};
AppAcceptResult AceptarCodigosApp(TDM& dm, const QString& typed, const std::vector<AppCode>& file,
                                  const QDate& hoy = QDate::currentDate());

} // namespace qorv

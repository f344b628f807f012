#pragma once
// Small stateless routines several screens share.
#include <QDate>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qorv {

// Check digit of a six-digit national medication code (the GS1 check digit
// of 847000 followed by the six digits). The number is zero-filled to six
// digits and its first six are used. Empty for a negative number.
std::optional<int> DigitoControl6(qint64 numero);

// "8:00:00" -> "08:00": zero-filled on the left to eight characters, first five kept.
QString HoraHHMM(const QString& hora);

// Storage form of a choice list with an "OTROS" entry: a listed value as
// "value#", a typed one as "<OTROS item>#value", empty as empty.
QString GrupoOtros(const QString& valor, const QStringList& items);
// The value back from its storage form.
QString ParteTrasAlmohadilla(const QString& guardado);

// 28 fields, four per day for seven days from `inicio`, re-ordered Monday
// first; each field reduced to its first character ("-" when empty) and
// followed by ";". A null start date gives 28 "-" fields.
QString SemanaDeFecha(const QString& lista, const QDate& inicio);

// Sum of a ";"-list of integers; 0 for an empty text; *ok false (and 0) when
// a field, an empty one between separators included, is not an integer.
int SumaLista(const QString& lista, bool* ok = nullptr);
// `numero` / SumaLista(lista); 0 when the sum is 0 or the list is not valid.
double MediaLista(const QString& lista, double numero);

// Word processors that the document merge can drive: Word never on this
// platform; LibreOffice when its program is on the PATH.
bool HayWord();
bool HayOpenOffice();

// The picture "images/<nombre>" of the program folder; a null image when it
// does not exist or does not load.
QImage CargarImagen(const QString& nombre);
// Loads a BMP, PNG, GIF or JPEG file by its first bytes, whatever its name
// says. False (image unchanged) for another type or a file that fails to load.
bool CargarImagenFichero(const QString& fichero, QImage& imagen);

// Writes report pages (pictures made at `dpiPantalla` pixels per inch) into a
// PDF, one page each, the page the size of its picture.
bool PaginasAPdf(const QList<QImage>& paginas, qreal dpiPantalla, const QString& fichero);

// The help file of the language index `idioma` (preference Idioma; a text
// that is not a number counts as 0), in the program folder.
QString FicheroAyuda(const QString& idioma);

// The reminder device screen for a load (seam: the screen and the data
// module implement the two interfaces).
struct KaveltoLoadRow {
    int idRecarga = 0;
    int idPaciente = 0;
    QString refRecarga;
    QDate fechaInicio;
    QString usoAlveolo; // the load's 28-cell use list, may be empty
};

struct KaveltoData {
    int idPaciente = 0;
    QString idBlister;
    bool iProgBR = true;
    QString strAvisos;
    QString strAvisosAux;
    int tVigencia = 0;
    QDate finiBlister;
    QString horasTomas; // four "HH:NN" joined by "|"
};

class KaveltoSource {
public:
    virtual ~KaveltoSource() = default;
    virtual std::optional<QString> horasDosis(int idPaciente) = 0; // Paciente.HORASDOSIS
    virtual std::optional<int> tTomasVal(int idPaciente) = 0; // Paciente.TTomasVal
    virtual QString tomasBlister(int idRecarga) = 0; // the load's use list
    virtual void guardarUsoAlveolo(int idRecarga, const QString& uso) = 0;
};

class KaveltoScreen {
public:
    virtual ~KaveltoScreen() = default;
    virtual void mostrar(const KaveltoData& datos) = 0;
};

// The four take times of a HORASDOSIS text ("0800|0|;1200|1|;...") as
// "HH:NN|HH:NN|HH:NN|HH:NN"; a missing take gives "00:00".
QString HorasTomasDeHorasDosis(const QString& horasDosis);

// Nothing for no row. Otherwise gathers the data, stores a computed use list
// on the load when it had none, and shows the screen.
void AbrirKaveltoRecarga(const std::optional<KaveltoLoadRow>& fila, int minTomaPermitida, KaveltoSource& fuente,
                         KaveltoScreen& pantalla);

} // namespace qorv

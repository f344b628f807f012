#pragma once
// Small routines shared by every part that need nothing but the base: the
// code-and-text items behind combo boxes, name=value lookup, text splitting
// and padding, the Spanish identity-number check, date and file helpers,
// the count of machine starts in the log, the version-list filter of the
// version viewer and the machine id. The checks that read the preferences,
// the program's version or the database are in app/PharmacyChecks.h.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qorv {

// A code and its text; lists of these stand behind combo boxes.
class TCodigos {
public:
    TCodigos(int codigo, QString descripcion)
        : CODIGO(codigo)
        , DESCRIPCION(std::move(descripcion))
    {
    }
    int CODIGO;
    QString DESCRIPCION;
};

// Position of the first item with `codigo`, -1 when none.
int IndiceObjetoLista(const QList<TCodigos>& lista, int codigo);

// The value of the first "name=value" line whose name equals `nombre`
// without regard to case; empty when none.
QString ValorDeClave(const QStringList& lineas, const QString& nombre);

// Cuts the part before the first `separador` off `texto` and returns it;
// without a separator returns the whole text and empties it.
QString ExtraerToken(QString& texto, QChar separador);

// The lines of a memo text (CONF.Param, Medicos, ParamSeg): split at every
// kind of line break, empty lines dropped. memoText writes them back with
// CR LF after each line.
QStringList memoLines(const QString& text);
QString memoText(const QStringList& lines);

// Registro28Campos, RellenarDerecha and NormalizarFecha live with the week
// patterns (rules/WeekPattern.h).

// `texto` with `caracter` put in front up to `longitud`.
QString RellenarIzquierda(const QString& texto, QChar caracter, int longitud);

// "ES", "PT", "FR", "EN", "IT" for language indices 0 to 4; "ES" otherwise.
QString CodigoIdioma(const QString& idioma);

// Checks
// A date in the workstation's short date form, the Spanish dd/mm/yyyy.
bool EsFechaValida(const QString& texto);
// A date as people type it into a date field: day, month and year with "/",
// "-" or "." between them ("3/2/1940", "03-02-40"), or the digits alone
// ("03021940", "030240"). A two-digit year before 50 is of this century.
// Invalid when the text is no date.
QDate FechaTecleada(const QString& texto);
// An expiry as people type it: a month and year ("06/2028", "6-28") stand
// for that month's last day; any form FechaTecleada reads is that day.
// Invalid when the text is no date.
QDate FechaCaducidadTecleada(const QString& texto);
// A number as people type it into a number field: digits with a decimal
// comma or a decimal point, whichever the keyboard gives ("4,0", "4.0",
// ",5"), a sign in front, blanks around; no group separators. Nothing when
// the text is no number.
std::optional<double> NumeroTecleado(const QString& texto);
// A number as number fields show it: a decimal comma and no group
// separator; `decimales` fixed digits, or -1 for as many as the value has.
QString TextoNumero(double valor, int decimales = -1);
bool SoloDigitos(const QString& texto); // true for the empty text
bool EsDigito(QChar c);
QString QuitarSeparadores(const QString& texto); // without blanks, "-" and "/"
// The control letter of a Spanish national identity number.
QChar LetraDNI(qint64 numero);
// The last character, upper-cased, is LetraDNI of the number the other
// characters form; false when they are not a number.
bool ComprobarDNI(const QString& texto);
// A Spanish identity number: 8 digits and the right letter, separators and
// blanks aside, and only while the country is Spain (`pais` "0").
bool ValidarDocumento(const QString& texto, const QString& pais);

// The value of the "Data Source" item of a connection string.
QString RutaBaseDatos(const QString& cadenaConexion);

// Copies the files matching `mascaraOrigen` (a path whose file name may hold
// * and ?) into the folder `destino`; with `renombrar` an existing file gets
// a new name instead of being replaced. True when every file was copied.
bool CopiarFicheros(const QString& mascaraOrigen, const QString& destino, bool renombrar);
// Moves the files matching the mask to the trash; true when all went.
bool BorrarFicheros(const QString& mascara);

// How many times a start order for `item` was sent to the machine, from the
// general log; 0 when there is no log.
int ContarArranquesLog(const QString& item);

// The version list of the version viewer.
QStringList CargarListaMarcada(const QString& fichero);
// The changes of the versions newer than the installed build `build`.
QStringList CargarListaMarcadaFiltro(const QString& build, const QString& fichero);
bool VersionNoPosterior(const QString& version, const QString& build);

// The machine's id from its information record. `leerIdMaq` asks the
// machine (nullopt when it does not answer); on no answer the error is
// logged and handed to `mostrarError` when given, and the result is empty.
QString IdMaquina(const std::function<std::optional<QString>()>& leerIdMaq,
                  const std::function<void(const QString&)>& mostrarError = {});

// The product notice of the main screens, with the current year.
QString TextoNotaProducto();
// The drug-information provider's notice, shown where its data is.
QString TextoAvisoProveedorMedicamentos();

} // namespace qorv

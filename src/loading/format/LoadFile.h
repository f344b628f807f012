#pragma once
// Load files (".Qorv"): the weekly loads of one or more patients as text
// records, planned in one place and filled on the dispenser by the
// load-file console in another.
//
//   R0  file name, all loaded ("1"/"0")                 (results only)
//   R1  patient ref[|id doc], name, load date, blister number, first day,
//       last day, load result, load state or error texts
//   R2  code[-second code], name, description, 28 counts joined by "-",
//       line state, selection or error text, lot, expiry
//   L1  patient ref, name, blister number, preparation date, first day,
//       last day, pharmacy, pharmacy telephone, doctor, doctor's telephone
//   L2  code[-second code], name, description, label posology ("@" for a
//       line break), in blister "1"/"0", loaded "1"/"0"
//
// A load is an R1 with its R2 lines, then an L1 with its L2 lines. Tags are
// read without regard to case; other tags and empty lines are skipped. Dates
// are texts, written and read as they stand.
//
// The reader fills two tables (the console's grids): one row per R2 line
// and one per L2 line. The checker judges a whole file before the console
// takes it; the results writer puts the console's tables back in the same
// layout; the exchange writer is the load screens' export.
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

#include "loading/format/LoadFileSettings.h"
#include "loading/format/LoadFileWriter.h"

namespace qorv {

// One R2 line: a medicine the machine loads.
struct PendingLoadLine {
    int NumCarga = 0; // count of R1 records read up to this line
    QString IdMedicamento; // national code (check digit completed)
    QString IDMedicamento_code; // second code (pack code), may be empty
    QString ProductName;
    QString Descripcion;
    QString Posologia; // the counts joined by ";"
    QString RefPaciente; // of the load's R1
    QString Nombre;
    QString Fcarga;
    bool ICarga = false; // line state "1": already loaded
    int Ncarga = 0; // line sequence in the file (R2 and L2 share it)
    bool Icorrect = true; // the line may be sent to the machine
    bool ICorrectc = true; // the load's patient data is complete
    QString ErrText; // error texts, joined by LF CR
    QString SI_NUMCARGA;
    QString SI_FECINI;
    QString SI_FECFIN;
    QString EstadoCarga;
    bool Selected = true;
    QString Medico;
    QString MediTelef;
    QString Lote; // lot used, written with a loaded line; not read back
    QString Caducidad;
    int IInvenerror = 0; // stock check result, set by the console

    bool operator==(const PendingLoadLine&) const = default;
};

// One L2 line: a medicine of the label, with its load's L1 fields.
struct LabelLoadLine {
    int NumCarga = 0;
    QString IdMedicamento;
    QString IDMedicamento_Code;
    QString ProductName;
    QString Descripcion;
    QString Posologia;
    QString spd; // "1" in the blister, "0" handed out apart
    bool ICarga = false;
    int Ncarga = 0;
    QString RefPaciente;
    QString Nombre;
    QString NumBlister;
    QString FPreparacion;
    QString Finicio;
    QString FFin;
    QString Farmacia;
    QString FarmaTelef;
    QString Medico;
    QString MediTelef;

    bool operator==(const LabelLoadLine&) const = default;
};

struct LoadFileContent {
    // The file the console works on: the file read, or the name its R0
    // gives, kept in the same folder.
    QString fileName;
    QList<PendingLoadLine> lines; // in file order (Ncarga ascending)
    QList<LabelLoadLine> labels; // in file order
    int loadCount = 0; // R1 records read (with or without lines)
    int lastLabelHeader = 0; // the load of the last L1 record read (0: none)
    int labelledLoads = 0; // loads whose L1 record was read
    // The L1 record of each load that has no L2 line (its fields in a
    // label line of no medicine), by load: written back with its load, so
    // that a rewrite keeps every load as whole as it was.
    QHash<int, LabelLoadLine> bareLabelHeaders;

    bool operator==(const LoadFileContent&) const = default;
};

// The load of the file not yet whole by its format: its last load, when
// every load before it carries its L1 record and the last one's has not
// been read (a writer has not written it yet). 0 when every load is whole,
// for a file whose loads carry no label records at all, which the format
// cannot tell finished from still being written, and for a file whose
// loads carry them only here and there, which says nothing either.
int unfinishedLoadOf(const LoadFileContent& content);
// The file has nothing left to fill: it has lines, every one of them is
// loaded, and every load is whole by its format.
bool loadedWhole(const LoadFileContent& content);

// Error texts of an R2 line (language keys with their Spanish defaults).
QString faltanDatosBlisterText(); // MSG_FALTAN_DATOS_BLISTER
// A load whose period reads from neither its R1 nor its L1.
QString faltanFechasBlisterText(const QString& first, const QString& last);
QString faltanDatosMedicamentoText(); // MSG_FALTAN_DATOS_MEDICAMENTO
QString posologiaIncorrectaText(); // MSG_POSOLOGIA_INCORRECTA

// 28 whole numbers, each up to the next ";", whose sum is not 0. Fields
// after the 28th are not looked at; negative numbers count as numbers.
bool ValidarPosologia(const QString& counts);

// A six-character whole number gets its check digit (7 characters) when the
// country is "0"; any other code is returned as it is.
QString CompletarCodigoNacional(const QString& code, const QString& country);

// Reads the file. Throws LoadFileError when it cannot be read, or when a
// line does not decipher (with encipherment on). `today` fills an empty
// load date. Ends with UI_CompletarDatos.
LoadFileContent LeerFicheroCargas(const QString& path, const LoadFileSettings& settings,
                                  const QDate& today = QDate::currentDate(),
                                  LoadFileLineCipher& cipher = defaultLoadFileLineCipher());
// The same of the file's bytes read before (BytesFicheroCargas).
LoadFileContent LeerFicheroCargas(const QString& path, const QByteArray& bytes, const LoadFileSettings& settings,
                                  const QDate& today = QDate::currentDate(),
                                  LoadFileLineCipher& cipher = defaultLoadFileLineCipher());

// Completes every R2 row whose load has an L1: an empty first or last day
// and an empty or single-blank blister number from its L1; the doctor and
// doctor's telephone always. The L1 is the first label row of the load, or
// `bareHeaders`' (an L1 with no L2 line after it).
void UI_CompletarDatos(QList<PendingLoadLine>& lines, const QList<LabelLoadLine>& labels,
                       const QHash<int, LabelLoadLine>* bareHeaders = nullptr);

// True when every R2 line has patient reference, name and load date in its
// R1, code, name and description (empty ones count as "." unless
// ICONTROLMEDI), and counts ValidarPosologia accepts. False as well for a
// file that cannot be read or a line that does not decipher; `reason`, when
// given, says why.
bool ValidarFicheroCargas(const QString& path, const LoadFileSettings& settings,
                          LoadFileLineCipher& cipher = defaultLoadFileLineCipher(), QString* reason = nullptr);

// The file's bytes as the readers above read them. Throws LoadFileError
// when it cannot be read, or when it is larger than any load file a
// pharmacy sends (MaxLoadFileBytes): it is then not read at all.
QByteArray BytesFicheroCargas(const QString& path);

// Far beyond the loads of any pharmacy's week (a care home's whole week
// takes a few megabytes): a file this large is not read.
inline constexpr qint64 MaxLoadFileBytes = qint64(64) * 1024 * 1024;
// Why a file of `size` bytes is not read, naming it and its size; empty
// when it is not too large.
QString loadFileTooLargeText(const QString& name, qint64 size);
// What the columns that store them hold: a longer medicine name or
// description makes its line incorrect.
inline constexpr int MaxMedicineNameChars = 150;
inline constexpr int MaxMedicineDescriptionChars = 100;

// Both of the above on the file's bytes read once: nothing (and `reason`,
// when given, says why) where ValidarFicheroCargas refuses the file or a
// line does not decipher; otherwise what LeerFicheroCargas reads. `path`
// names the file the bytes came from.
std::optional<LoadFileContent> ValidarYLeerFicheroCargas(const QString& path, const QByteArray& bytes,
                                                         const LoadFileSettings& settings, const QDate& today,
                                                         LoadFileLineCipher& cipher = defaultLoadFileLineCipher(),
                                                         QString* reason = nullptr);

// The console's tables with the result of every line, replacing `path`
// (R0 first; lines enciphered when settings.encipher). Throws LoadFileError.
// ResultadoCargasBytes builds the same file's bytes without writing them.
QByteArray ResultadoCargasBytes(const LoadFileContent& content, const LoadFileSettings& settings,
                                LoadFileLineCipher& cipher = defaultLoadFileLineCipher());
void GuardarResultadoCargas(const QString& path, const LoadFileContent& content, const LoadFileSettings& settings,
                            LoadFileLineCipher& cipher = defaultLoadFileLineCipher());

// The pieces ResultadoCargasBytes joins, for a writer that builds again only
// the load a finished blister changed: the R0 line, and one load's R1 with
// its R2 lines [first, end) and its L1 and L2 lines (`labels`, in file order;
// none when the load has no R2 line). labelsByLoad groups the label lines by
// NumCarga in one pass; its pointers hold while `labels` is not changed.
QByteArray ResultadoCabeceraBytes(const LoadFileContent& content, const LoadFileSettings& settings,
                                  LoadFileLineCipher& cipher);
// The same R0 line for a writer that knows already whether every line is
// loaded.
QByteArray ResultadoCabeceraBytes(const QString& fileName, bool allLoaded, const LoadFileSettings& settings,
                                  LoadFileLineCipher& cipher);
// `bareHeader`: the load's L1 record when it has no L2 line.
QByteArray ResultadoCargaBytes(const PendingLoadLine* first, const PendingLoadLine* end,
                               const QList<const LabelLoadLine*>& labels, const LoadFileSettings& settings,
                               LoadFileLineCipher& cipher, const LabelLoadLine* bareHeader = nullptr);
QHash<int, QList<const LabelLoadLine*>> labelsByLoad(const QList<LabelLoadLine>& labels);

// The load screens' export (exchange mode): one row per filled blister and
// one per medicine of each blister. Dates are the texts to write.
struct ExchangeBlister {
    QString Refpaciente;
    QString Nombre;
    QString FPreparacion;
    QString Nblister;
    QString FInicio;
    QString FFin;
    QString Farmacia;
    QString FarmaTelef;
    QString Medico;
    QString Meditelef;
};

struct ExchangeLine {
    QString Nblister;
    QString IDMedicamento;
    QString Medicamento;
    QString Descripcion;
    QString Dosis; // the 28-cell dose string, "n;" per cell
    QString posologia; // readable posology text for the label
    bool SPD = false; // goes into the blister
};

// The records of one blister of that export (R1, its blistered R2 lines,
// L1, its L2 lines), every line enciphered whatever IENCRIPT says: an
// export file is these, blister after blister, so a run grows its file by
// appending them. Throws LoadFileError.
QByteArray ExchangeBlisterBytes(const ExchangeBlister& blister, const QList<ExchangeLine>& lines,
                                const LoadFileSettings& settings,
                                LoadFileLineCipher& cipher = defaultLoadFileLineCipher());

// Every line enciphered whatever IENCRIPT says; the file replaced whole.
// Throws LoadFileError.
bool ExportarRecargaCifrada(const QList<ExchangeBlister>& blisters, const QList<ExchangeLine>& lines,
                            const QString& path, const LoadFileSettings& settings,
                            LoadFileLineCipher& cipher = defaultLoadFileLineCipher());

} // namespace qorv

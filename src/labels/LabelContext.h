#pragma once
// The fills that every label layout of a load shares: the load, patient and
// preparer fields, the blister expiry and lot line, the photo or logo, the
// group logo, the warning overlays, the codes (QR, EAN-8, DataMatrix), the
// week code, temperature and humidity, and the rules of the medication
// lists. A layout builds one LabelContext per print and reads what it needs;
// it never reads the preferences or the tables itself.
//
// Everything that goes wrong on the way (a code that cannot be made, a
// picture that cannot be read) is collected in `notes` for the log; a code
// failure also marks the print as failed (`codeFailure`), so a batch never
// stops on a message box and never prints a label without its code silently.
#include "labels/Codes.h"
#include "labels/LabelSettings.h"
#include "labels/Page.h"
#include "rules/BlisterCode.h"

#include <QDate>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <vector>

class QSqlDatabase;

namespace qorv {
class TDM;
class MemTable;
} // namespace qorv

namespace qorv::labels {

// The print input of a load (built by the data module, owned by the caller).
struct LabelInput {
    const MemTable* CDSRecarga = nullptr; // blistered and fifth-take lines
    const MemTable* CDSOtros = nullptr; // medication outside the blister
    const MemTable* cdsInventario = nullptr; // distinct lots
    int idPaciente = 0;
    int idRecarga = 0; // the load printed (its row is read by id)
    const std::vector<MemTable>* EtiDet = nullptr; // 28 per-cell tables (detailed summary)

    // The preferences' test print: both medication tables absent.
    bool sample() const { return !CDSRecarga && !CDSOtros; }
};

struct PictureChoice {
    QImage image;
    PictureRole role = PictureRole::ProductLogo;
    bool isPhoto() const { return role == PictureRole::Photo; }
};

class LabelContext {
public:
    // Reads the load `input.idRecarga`, its patient `input.idPaciente` and
    // the preparer from `dm`'s main database. Without a data module (tests
    // of layouts on hand-made rows) the rows are set with setRows().
    LabelContext(TDM* dm, const LabelSettings& settings, const LabelInput& input);

    void setRows(const QVariantMap& load, const QVariantMap& patient, const QString& preparer = {},
                 const QString& validator = {});

    const LabelSettings& settings() const { return m_s; }
    LabelSettings& settings() { return m_s; }
    // Null for rows set by hand.
    TDM* dataModule() const { return m_dm; }
    const LabelInput& input() const { return m_in; }
    bool loadFound() const { return !m_load.isEmpty(); }
    bool patientFound() const { return !m_patient.isEmpty(); }

    // A column of the load or patient row, column names in any case.
    QVariant load(const char* column) const;
    QVariant patient(const char* column) const;

    // --- Identification fields
    QString patientName() const; // NOMBREET, else NOMBRE
    QString patientFullName() const; // NOMBRE (print job titles)
    QString jobTitle() const; // "Etiquetas " + NOMBRE
    QString blisterNumber() const; // BFRefRecarga
    QString preparationDate() const;
    QString startDate() const;
    QString endDate() const;
    QDate startDay() const;
    QDate endDay() const;
    QString pharmacyAddress() const; // ofDireccion when iPrintDir = 1
    // The preparer's name when iPrintPreparado = 1 and the user exists.
    QString preparer() const;
    // The preparer's name whatever the preferences say (empty when unknown).
    QString preparerName() const { return m_preparer; }
    QString validator() const { return m_validator; }
    // The blister expiry and lot line; `visible` false when it prints white.
    QString expiryLotLine(bool* visible) const;

    // --- Pictures
    // The patient's photo when IFOTOBLIS asks for it and a file is there,
    // else the pharmacy logo, else the product logo.
    PictureChoice photoOrLogo();
    // The patient's photo whatever IFOTOBLIS says; null when there is none.
    QImage patientPhoto();
    // The pharmacy logo, or null.
    QImage pharmacyLogo();
    // The group logo of a special-treatment patient of a province-19
    // pharmacy; null otherwise or when the file cannot be read (logged).
    QImage groupLogo();
    // The patient's folder of files.
    QString patientFolder() const;

    // --- Overlays and codes
    // The warning both overlays show, empty when none.
    QString warningText() const;
    // The blister code text of the load (QR and DataMatrix).
    qorv::CodeResult blisterCode() const;
    std::shared_ptr<const CodeSymbol> qrCode();
    std::shared_ptr<const CodeSymbol> dataMatrix(bool humanReadable);
    // The EAN-8 of patient and load; on refusal `refusal` holds the visible
    // text that says why.
    std::shared_ptr<const CodeSymbol> ean8(QString* refusal);

    QString weekCode(const QString& separator) const;
    QString temperature() const; // Temperatura + " ºC"
    QString humidity() const; // Humedad + " %"

    // --- List rules
    bool stockListed() const; // IConInven 1 or null, and iDatMedOb = 1
    // Whether row `row` of the lot table prints in a label's lot and expiry
    // list: every row where the patient's stock is listed; where no stock
    // is kept for the patient (the United Kingdom keeps none), the rows of
    // packs whose lot is known (scanned when loaded), never the no-lot mark.
    bool lotListed(const MemTable& lots, int row) const;
    // A treatment end date inside the load (iPrintTtrata_fin = 1).
    bool endsWithinLoad(const QString& ttrataFin) const;
    QString endMark() const; // "FIN " in Spanish, "(*)" otherwise

    QStringList notes; // for the log
    bool codeFailure = false; // a code could not be made

private:
    QImage readImage(const QString& file, const char* what);

    // A row read whole: its values by position, and the positions by
    // lower-case column name, shared by every row of one select list.
    struct Columns {
        QHash<QString, int> positions;
        int count = 0;
    };
    struct Row {
        std::shared_ptr<const Columns> columns;
        QList<QVariant> values;
        bool isEmpty() const { return values.isEmpty(); }
        QVariant value(const char* column) const;
    };
    static Row rowOf(const QVariantMap& columns);
    static Row firstRowOf(QSqlDatabase db, const QString& sql, const QVariantMap& params);

    TDM* m_dm;
    LabelSettings m_s;
    LabelInput m_in;
    Row m_load;
    Row m_patient;
    QString m_preparer;
    QString m_validator;
    QList<CellLine> m_lines;
};

// The product logo of the forms (drawn by the program).
QImage productLogo();

} // namespace qorv::labels

#pragma once
// Photographs of filled blisters: where they are kept, how they are named,
// and whether a code read from a blister's label names the load the photo
// is expected for. No widgets and no camera here; the webcam dialog
// (validation/ui/DlgWebCam.h) and the screens that list a load's photos use
// these.
//
// A load's photos are JPEG files named by the load's id (at least five
// digits) and the whole seconds since 01/01/2014 00:00 local time:
// "00042_100.jpg" is load 42 taken at 00:01:40 on 01/01/2014.
#include "rules/BlisterCode.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qorv {

// The folder name the photos go into, beside the main database.
inline constexpr const char* kBlisterCapturesFolder = "Blister_Captures";

// The photo folder for the main database file `databaseFile`, as the
// connection names it: a database named relative to the program (".\data.dat",
// "data.dat", "./data.dat") keeps its photos in the program folder's
// Blister_Captures; any other path in its own folder's. An empty path (no
// database known) gives the program folder's, never the root of a drive.
QString blisterPhotoFolderFor(const QString& databaseFile);

// The photo folder of this installation: beside the main database the data
// module opened; before one is open, beside the file that the main
// database's link file or BDfile names (the same rules the data module
// follows), else in the program folder.
QString blisterPhotoFolder();

// Whole seconds from 01/01/2014 00:00 to the local time `local` (the
// fraction dropped; negative before that day).
qint64 blisterPhotoSeconds(const QDateTime& local);

// "<id>_<seconds>.jpg": the id padded with zeros to five digits, longer ids
// written whole.
QString blisterPhotoName(qint64 idRecarga, const QDateTime& local);

// The path of a new photo of load `idRecarga` taken at `local` in `folder`.
// Two photos of one load within a second would share a name: the seconds
// are raised until the name is free, so no photo replaces another.
QString newBlisterPhotoPath(const QString& folder, qint64 idRecarga, const QDateTime& local);

// The photos of load `idRecarga` in `folder` (full paths), oldest first by
// the seconds in their names.
QStringList blisterPhotosOfLoad(const QString& folder, qint64 idRecarga);

// The clock behind the photo names (tests put their own).
using PhotoClock = std::function<QDateTime()>;

// --- the code on a blister's label ----------------------------------------

// A code split into the patient and the load number (refRecarga) it names:
// an EAN-8 load code (patient in digits 1-4, load in 5-7), or a blister
// code text (kinds 1 to 3 through the cloud identifier). Anything else names
// no patient, so it never finds a load.
struct BlisterPhotoCode {
    QString paciente;
    QString refRecarga;
};
BlisterPhotoCode splitBlisterPhotoCode(const QString& code, const WebPatientFinder* finder);

// A load found for a patient and load number.
struct FoundLoad {
    qint64 idRecarga = 0;
    int idPaciente = 0;
};

// Finds the load of a patient by its load number; nothing when the parts
// are empty, not numbers, or name no load.
class PhotoLoadLookup {
public:
    virtual ~PhotoLoadLookup() = default;
    virtual std::optional<FoundLoad> findLoad(const QString& paciente, const QString& refRecarga) = 0;
};

// The loads of the main database (the first by id when a patient's load
// number repeats), and its patients' cloud identifiers.
class DatabasePhotoLookup : public PhotoLoadLookup, public WebPatientFinder {
public:
    explicit DatabasePhotoLookup(QSqlDatabase db);
    std::optional<FoundLoad> findLoad(const QString& paciente, const QString& refRecarga) override;
    std::optional<int> pacienteDeIdWeb(const QString& idWeb) const override;

private:
    QSqlDatabase m_db;
};

struct PhotoCodeCheck {
    bool expected = false; // the code names the expected load of the expected patient
    std::optional<FoundLoad> found; // the load it names, when any
};

// Whether `code` names load `idRecarga` of patient `idPaciente`.
PhotoCodeCheck checkBlisterPhotoCode(const QString& code, int idPaciente, qint64 idRecarga, PhotoLoadLookup& lookup,
                                     const WebPatientFinder* finder);

} // namespace qorv

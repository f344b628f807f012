#pragma once
// A patient's files folder: "files/<idPaciente>" beside the main database
// (beside the program when the database path has no folder of its own),
// and "files/NEW" for a patient not yet saved, which the first save
// renames. It holds the photo (FOTOPaciente.BMP, else FOTOPaciente.jpg) and
// the patient's documents.
#include <QString>
#include <QStringList>

namespace qorv {

class TDM;

// The folder that holds "files": the main database's folder.
QString RaizFicherosPacientes(const TDM& dm);
// files/<id>, or files/NEW for id 0 (a patient not yet saved).
QString RutaFicherosPaciente(const TDM& dm, int idPaciente);
// The photo file of the folder, empty when there is none.
QString FotoPaciente(const QString& folder);
// Fits the JPEG `from` into the JPEG `to` with its larger side 500 pixels
// (smaller pictures are enlarged). False when either cannot be done.
bool CargarFotoEscalada(const QString& from, const QString& to);
// The webcam's capture (FOTOPaciente3.JPG in the folder) made the patient's
// photo: written at quality 20, fitted to 500 pixels into FOTOPaciente.JPG
// (the name the folder already uses for it, whatever its letter case), the
// working files deleted. The photo's path, or empty when it failed.
QString GuardarFotoCapturada(const QString& folder);
// The names of the documents in the folder: every file but the photo and
// its working copies (FOTOPaciente, FOTOPaciente2, FOTOPaciente3 with any
// extension); folders are not. Sorted.
QStringList DocumentosPaciente(const QString& folder);
// A working folder of its own for one new record ("files/NEW_<random>"):
// files/NEW is shared by every workstation and every abandoned new record,
// so a new patient would inherit another person's photo and documents.
QString CarpetaNuevaPropia(const TDM& dm);
// Renames the new record's folder (`from`; files/NEW when empty) to
// files/<id> once a new patient has its number. A folder already there
// keeps its files and receives the new ones. True when nothing was left
// behind.
bool MoverCarpetaNueva(const TDM& dm, int idPaciente, const QString& from = QString());
// The program's own trash of deleted patients' folders: PAPELERA in the
// program folder.
QString CarpetaPapeleraPacientes();
// Moves the patient's folder into that trash as "<id>_<date-time>"; true
// when it is gone (or was never there).
bool BorrarCarpetaPaciente(const TDM& dm, int idPaciente);

} // namespace qorv

#pragma once
// What the record's documents tab does to the patient's folder: the photo
// chosen from a file or removed, documents copied in or deleted, and the
// letters merged from the pharmacy's templates (a chosen template, or the
// consent letter of the patient's special-treatment group).
#include "care/Categories.h"
#include "rules/DocumentMerge.h"

#include <QString>

#include <functional>

namespace qorv {

class TDM;

// "EDITAR": any picture that loads (BMP, JPEG, PNG, GIF) becomes the fitted
// FOTOPaciente.jpg (the name the folder already uses for it, in any letter
// case), and a FOTOPaciente.BMP that would hide it is removed. The photo's
// path, or empty with the reason (nothing changed).
QString GuardarFotoElegida(const QString& folder, const QString& source, QString* error);

// "BORRAR": both photo files go, so a deleted photo never comes back on the
// labels. True when no photo is left.
bool BorrarFotoPaciente(const QString& folder);

// Runs `write`, which writes into the folder of patient `idPaciente`,
// inside a write transaction that first reads the patient's row: a patient
// deleted or pseudonymised at another workstation (its folder gone to the
// bin) gets no photo or document, and its folder is not made again; a
// deletion waits until the file is written, and takes it with the folder.
// A patient not yet saved (0) has no row: `write` runs at once. False with
// `error` the refusal when refused; else what `write` answers.
bool EscribirEnCarpetaPaciente(TDM& dm, int idPaciente, const std::function<bool()>& write, QString* error);

enum class InsertarDocumentoResultado { Copiado, YaExiste, NombreDeFoto, Error };
// "INSERTAR": copies `source` into the folder under its own name. A name
// that is there already is replaced only with `reemplazar`; the photo's
// names are refused (a document would become the photo).
InsertarDocumentoResultado InsertarDocumento(const QString& folder, const QString& source, bool reemplazar,
                                             QString* error = nullptr);
// "BORRAR": a document of the folder by its plain name.
bool BorrarDocumento(const QString& folder, const QString& name);

// A letter for patient `idPaciente` from `plantilla`: saved in the
// patient's folder when `guardarEnCarpeta` (iSaveCarta 1), else in TEMP in
// the program folder.
MergeResult CartaPaciente(TDM& dm, int idPaciente, const QString& plantilla, const QString& carpetaPaciente,
                          bool guardarEnCarpeta);

// "CONSENTIMIENTO": the consent letter of kind 1 (the patient signs) or 2
// (the person responsible for the medication signs) of special-treatment
// group `codAgruEsp`, merged for patient `idPaciente` into `carpeta`. The
// template is the one the group names (CategoriaConsentimiento, fetched
// with `fetch`); a group that names none, or whose file is neither here nor
// on the server, gives ERR_PLANT_CONSEN_INEXIATENTE and writes nothing.
MergeResult CartasConsentimiento(TDM& dm, int tipo, int codAgruEsp, int idPaciente, const QString& carpeta,
                                 const CategoryFileFetch& fetch);

} // namespace qorv

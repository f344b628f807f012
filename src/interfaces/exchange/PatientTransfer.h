#pragma once
// One patient moved to another installation with everything recorded about
// them: a UTF-16 file of typed records "X0" to "X9" in EXPORT_DATA/<name>/
// beside the program, with the patient's files folder copied next to it;
// the import appends new rows that belong to a newly created patient.
//
// Values travel in one fixed form both ways, whatever the machine's locale:
// dates dd/mm/yyyy (with " hh:mm:ss" when they carry a time), numbers with a
// decimal comma and no grouping, flags "True"/"False".
#include <QString>
#include <QStringList>

#include <functional>

namespace qorv {

class TDM;

// ";" -> "@!", line feed -> "@#", carriage return -> "@&".
QString EscaparCampoExport(const QString& text);
QString DesescaparSaltos(const QString& text);
QString DesescaparSeparador(const QString& text);

struct PatientExport {
    bool ok = false;
    QString folder; // the export folder
    QString file; // the written file
    QString error; // why nothing was written
    QString copyError; // the files folder could not be copied whole
};

// Writes the patient's transfer file (replacing one of the same name) and
// copies the patient's files folder into the export folder.
PatientExport ExportarPaciente(TDM& dm, int idPaciente);

struct TransferOptions {
    bool pacientes = true; // IImpPaci
    bool tratamientos = true; // IImptra
    bool inventario = true; // IImpInven
    bool cargas = false; // IImpCargas
    bool recetas = false; // IImpRecetas
    bool historico = true; // IImpTraH
};

struct TransferHooks {
    // A catalogue medication not yet complete: the medication editor on it;
    // true when it was completed (accepted). Asked before anything is stored.
    std::function<bool(int idMedicamento)> completeMedication;
    // Progress over the file's lines.
    std::function<void(int line, int lines)> progress;
};

struct TransferImport {
    bool ok = false;
    int idPaciente = 0; // the new patient
    QString error; // the line and field that failed; nothing was stored
    // Medications of stored lines that this catalogue lacks, in file order.
    QList<int> missingMedications;
};

// Reads a transfer file and stores the chosen parts in one transaction.
TransferImport ImportarFicheroPaciente(TDM& dm, const QString& file, const TransferOptions& options,
                                       const TransferHooks& hooks = {});

} // namespace qorv

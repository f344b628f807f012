#pragma once
// The load-file console's label (A5 landscape): patient, load, pharmacy and
// doctor, the medication in and outside the blister, an EAN code of the
// blister number, a QR code and the product logo. It prints values only,
// from the console's own tables; margins, printer and logo placement come
// from the program's INI file. With no medication tables it prints its
// sample texts (the settings dialog's test print).
#include "labels/LabelOutput.h"
#include "labels/Page.h"

#include <QColor>
#include <QList>
#include <QString>

namespace qorv::labels {

// The console's load record of the label (CDSLPacientes).
struct ConsoleLabelRecord {
    QString Nombre, RefPaciente, Medico, MediTelef, NumBlister, FPreparacion, Finicio, FFin, Farmacia, FarmaTelef;
    QString QR;
};

// A medication line of the label tables (DefinirCamposEtiqueta).
struct ConsoleLabelLine {
    QString medicamento; // the console writes the code, a blank and the name
    QString descripcion;
    QString posologia; // lines separated by "@"
    QString idmedicamento;
};

// dx, dy (millimetres), PRINTER and IPosLogoEti of section VERSION of the
// program's own INI file, and whether the codes print.
struct ConsoleLabelSettings {
    double dx = 0;
    double dy = 0;
    QString printer;
    int posLogo = 0;
    bool printCodes = true; // the preference iPrintQR; on when no preferences are kept
    static ConsoleLabelSettings fromIni();
};

// The label's page. `record` null, or both tables null, is the test print
// with the sample texts (their "-" marks removed) and no medication.
struct ConsoleLabelOutcome {
    Document document;
    QStringList notes; // for the log: codes that could not be made
};
ConsoleLabelOutcome EtiquetaDosarion(const ConsoleLabelRecord* record, const QList<ConsoleLabelLine>* blister,
                                     const QList<ConsoleLabelLine>* others, const QColor& machineColour,
                                     const ConsoleLabelSettings& settings);

// Builds the label and hands it to the output on the INI file's printer.
// False with `error` set when nothing was printed.
bool ImprimirEtiquetasDosarion(LabelOutput& output, const ConsoleLabelRecord* record,
                               const QList<ConsoleLabelLine>* blister, const QList<ConsoleLabelLine>* others,
                               const QColor& machineColour, QString* error = nullptr);

// The console's UK label (70 x 35 mm): name, blister number, first and last
// day and the QR code of the record. `record` null, or no medication
// tables, is the test print with the sample texts (their "-" removed).
Document EtiquetaUKPharmacyDosarion(const ConsoleLabelRecord* record, bool withTables,
                                    const ConsoleLabelSettings& settings, QStringList* notes = nullptr);
bool ImprimirEtiquetasUKPharmacyDosarion(LabelOutput& output, const ConsoleLabelRecord* record,
                                         const QList<ConsoleLabelLine>* blister, const QList<ConsoleLabelLine>* others,
                                         QString* error = nullptr);

} // namespace qorv::labels
